// Writes the data source of one package build (see kfwData.h) from its release files:
//   kfw_make_data <image> <version.ini> <history.txt> <output.cpp>
// version.ini: key=value lines (sections, blank lines and ';' or '#' comments are skipped)
//   VID, PID, BLPID (decimal or 0x hex), Version (major.minor.build), ReleaseDate (YYYY-MM-DD)
// history.txt: one release per line, oldest first, "major.minor.build<TAB>note"; notes are
//   printable ASCII of at most 67 characters; the last entry carries the package's version.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::size_t MaxNoteLength = 67;

struct Version {
    unsigned Maj = 0, Min = 0, Bld = 0;
    bool operator==(const Version &) const = default;
};

struct Entry {
    Version V;
    std::string Note;
};

[[noreturn]] void fail(const std::string &what) { throw std::runtime_error(what); }

std::string trim(const std::string &s)
{
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

Version parseVersion(const std::string &s, const std::string &where)
{
    Version v;
    char tail = 0;
    if (std::sscanf(s.c_str(), "%u.%u.%u%c", &v.Maj, &v.Min, &v.Bld, &tail) != 3 || v.Maj > 255 || v.Min > 255
        || v.Bld > 65535)
        fail(where + ": not a version major.minor.build: " + s);
    return v;
}

unsigned parseU16(const std::string &s, const std::string &where)
{
    char *end = nullptr;
    const unsigned long v = std::strtoul(s.c_str(), &end, 0);
    if (s.empty() || *end || v > 0xFFFF)
        fail(where + ": not a 16-bit number: " + s);
    return static_cast<unsigned>(v);
}

bool validDate(unsigned y, unsigned m, unsigned d)
{
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1000 || y > 9999 || m < 1 || m > 12 || d < 1)
        return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

std::vector<std::string> readLines(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        fail("cannot read " + path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::map<std::string, std::string> readIni(const std::string &path)
{
    std::map<std::string, std::string> values;
    int n = 0;
    for (const std::string &raw : readLines(path)) {
        ++n;
        const std::string line = trim(raw);
        if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '[')
            continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            fail(path + ":" + std::to_string(n) + ": expected key=value");
        values[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    return values;
}

std::string need(const std::map<std::string, std::string> &ini, const std::string &key, const std::string &path)
{
    const auto it = ini.find(key);
    if (it == ini.end() || it->second.empty())
        fail(path + ": " + key + " is missing");
    return it->second;
}

std::vector<Entry> readHistory(const std::string &path)
{
    std::vector<Entry> entries;
    int n = 0;
    for (const std::string &raw : readLines(path)) {
        ++n;
        const std::string where = path + ":" + std::to_string(n);
        std::string line = raw;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (trim(line).empty() || line[0] == '#')
            continue;
        const auto tab = line.find('\t');
        if (tab == std::string::npos)
            fail(where + ": expected version<TAB>note");
        Entry e{parseVersion(line.substr(0, tab), where), line.substr(tab + 1)};
        if (e.Note.size() > MaxNoteLength)
            fail(where + ": note longer than " + std::to_string(MaxNoteLength) + " characters");
        for (const char c : e.Note)
            if (c < 0x20 || c > 0x7E)
                fail(where + ": note holds a character that is not printable ASCII");
        entries.push_back(e);
    }
    if (entries.empty())
        fail(path + ": no releases");
    return entries;
}

std::string cString(const std::string &s)
{
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: kfw_make_data <image> <version.ini> <history.txt> <output.cpp>\n");
        return 2;
    }
    try {
        std::ifstream imageFile(argv[1], std::ios::binary);
        if (!imageFile)
            fail(std::string("cannot read ") + argv[1]);
        const std::vector<unsigned char> image{std::istreambuf_iterator<char>(imageFile), {}};
        if (image.empty())
            fail(std::string(argv[1]) + ": empty image");

        const std::string iniPath = argv[2];
        const auto ini = readIni(iniPath);
        const unsigned vid = parseU16(need(ini, "VID", iniPath), iniPath + ": VID");
        const unsigned pid = parseU16(need(ini, "PID", iniPath), iniPath + ": PID");
        const unsigned blpid = parseU16(need(ini, "BLPID", iniPath), iniPath + ": BLPID");
        const Version version = parseVersion(need(ini, "Version", iniPath), iniPath);
        unsigned year = 0, month = 0, day = 0;
        char tail = 0;
        const std::string date = need(ini, "ReleaseDate", iniPath);
        if (std::sscanf(date.c_str(), "%u-%u-%u%c", &year, &month, &day, &tail) != 3 || !validDate(year, month, day))
            fail(iniPath + ": ReleaseDate is not a date YYYY-MM-DD: " + date);

        const auto history = readHistory(argv[3]);
        if (!(history.back().V == version))
            fail(std::string(argv[3]) + ": the last release is not the package's version");
        if (history.size() > 0xFFFF)
            fail(std::string(argv[3]) + ": too many releases");

        std::ostringstream src;
        auto name = [](const char *path) { return std::filesystem::path(path).filename().string(); };
        src << "// Generated by kfw_make_data from " << name(argv[1]) << ", " << name(argv[2]) << ", " << name(argv[3])
            << ". Do not edit.\n#include \"kfwData.h\"\n\nnamespace kesto::kfw_data {\n\n";
        src << "const TFWInfo Info = {" << vid << ", " << pid << ", " << blpid << ", " << history.size() << ", "
            << version.Maj << ", " << version.Min << ", " << version.Bld << ", " << year << ", " << month << ", "
            << day << "};\n\n";
        src << "const TRevEntry History[] = {\n";
        for (const Entry &e : history)
            src << "    {" << e.V.Maj << ", " << e.V.Min << ", " << e.V.Bld << ", " << cString(e.Note) << "},\n";
        src << "};\nconst std::size_t HistoryCount = " << history.size() << ";\n\n";
        src << "const std::uint8_t Image[] = {";
        for (std::size_t i = 0; i < image.size(); ++i)
            src << (i % 16 ? " " : "\n    ") << static_cast<unsigned>(image[i]) << ",";
        src << "\n};\nconst std::size_t ImageSize = sizeof Image;\n\n} // namespace kesto::kfw_data\n";

        std::ofstream out(argv[4], std::ios::trunc);
        out << src.str();
        if (!out.flush())
            fail(std::string("cannot write ") + argv[4]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kfw_make_data: %s\n", e.what());
        return 1;
    }
    return 0;
}
