/*
 * Decides whether a file is a 64-bit little-endian shared object for this machine that defines a
 * named function. It reads only the ELF header, the section header table, one dynamic symbol table
 * and that table's string table, all with pread. Every read goes through File::read, which checks
 * it against the file size taken once from fstat. Offsets and sizes stored in the file therefore
 * cannot send a read past the file's end, and the two tables are checked against that size before
 * any buffer is allocated for them.
 */
#include "ElfExports.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace kesto::automation {

namespace {

class File {
public:
    explicit File(const std::string &path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~File()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    bool open() const { return m_fd >= 0; }
    std::uint64_t size() const
    {
        struct stat st {};
        // Zero when fstat fails or the file is empty. Every later read then fails its bounds
        // check, because any nonzero length exceeds 0 - offset.
        return ::fstat(m_fd, &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    }
    // Reads exactly `length` bytes at `offset` of a file of `fileSize` bytes.
    bool read(std::uint64_t offset, void *out, std::uint64_t length, std::uint64_t fileSize) const
    {
        // Written as a subtraction so that offset + length cannot overflow. For example, offset 10
        // and length 2^64-5 in a 100-byte file fail because 2^64-5 > 90.
        if (offset > fileSize || length > fileSize - offset)
            return false;
        auto *p = static_cast<char *>(out);
        while (length > 0) {
            const ssize_t n = ::pread(m_fd, p, length, static_cast<off_t>(offset));
            // pread returns zero at end of file, so a file shorter than expected fails here
            // instead of looping forever.
            if (n <= 0)
                return false;
            p += n;
            offset += static_cast<std::uint64_t>(n);
            length -= static_cast<std::uint64_t>(n);
        }
        return true;
    }

private:
    int m_fd;
};

} // namespace

bool ElfExportsFunction(const std::string &path, const char *name)
{
    File file(path);
    if (!file.open())
        return false;
    const std::uint64_t fileSize = file.size();
    Elf64_Ehdr eh{};
    if (!file.read(0, &eh, sizeof eh, fileSize))
        return false;
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64
        || eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_type != ET_DYN || eh.e_machine != NativeMachine
        || eh.e_shentsize != sizeof(Elf64_Shdr)
        || eh.e_shnum == 0)
        return false;
    // e_shnum was checked nonzero and e_shentsize equal to the struct size, so the table is read
    // as e_shnum structs. An e_shoff past the file's end fails inside read.
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    if (!file.read(eh.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr), fileSize))
        return false;
    const std::size_t nameLength = std::strlen(name);
    for (const Elf64_Shdr &symtab : sections) {
        if (symtab.sh_type != SHT_DYNSYM || symtab.sh_entsize != sizeof(Elf64_Sym) || symtab.sh_link >= sections.size())
            continue;
        const Elf64_Shdr &strtab = sections[symtab.sh_link];
        // Sizes are checked against the file before anything is allocated for them.
        if (strtab.sh_type != SHT_STRTAB || strtab.sh_size > fileSize || symtab.sh_size > fileSize)
            return false;
        std::vector<char> strings(strtab.sh_size);
        if (!file.read(strtab.sh_offset, strings.data(), strings.size(), fileSize))
            return false;
        const std::uint64_t count = symtab.sh_size / sizeof(Elf64_Sym);
        std::vector<Elf64_Sym> symbols(count);
        if (!file.read(symtab.sh_offset, symbols.data(), count * sizeof(Elf64_Sym), fileSize))
            return false;
        for (const Elf64_Sym &sym : symbols) {
            const unsigned bind = ELF64_ST_BIND(sym.st_info);
            const unsigned visibility = ELF64_ST_VISIBILITY(sym.st_other);
            if (sym.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(sym.st_info) != STT_FUNC
                || (bind != STB_GLOBAL && bind != STB_WEAK)
                || (visibility != STV_DEFAULT && visibility != STV_PROTECTED))
                continue;
            // The string table must hold the whole name plus its terminator. With 20 bytes of
            // strings, st_name 15 and a 5-character name, 20 - 15 = 5 <= 5, so the symbol is
            // skipped and symName[nameLength] below stays in bounds.
            if (sym.st_name >= strings.size() || strings.size() - sym.st_name <= nameLength)
                continue;
            const char *symName = strings.data() + sym.st_name;
            if (std::memcmp(symName, name, nameLength) == 0 && symName[nameLength] == '\0')
                return true;
        }
        // The first well-formed dynamic symbol table decides the answer; later sections are not
        // searched.
        return false;
    }
    return false;
}

} // namespace kesto::automation
