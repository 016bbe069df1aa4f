// kesto-kfw-reader <package.kfw>
//
// Opens one firmware package and writes what the program needs of it (the version record,
// the revision history and the image) as one answer (kfwReaderAnswer.h) to its standard
// output. The package's code runs here only, never in the program: the reader confines
// itself first (Confinement.h) and the program ends it when it takes too long.
// Exit status: 0 with an answer (which may be a Failure record), 2 for wrong arguments or
// an answer that could not be written.
#include "Confinement.h"
#include "kfwInterface.h"
#include "kfwReaderAnswer.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace kesto;
using namespace kesto::kfwreader;

// The reader leaves with _exit, never through the package's destructors; leak checks would
// need a tracer process, which the filter refuses.
extern "C" int __lsan_is_turned_off() { return 1; }

namespace {

class Answer {
public:
    Answer() { AppendHeader(m_buffer); }

    void record(Record type, const void *data, std::size_t length)
    {
        AppendRecord(m_buffer, type, data, length);
        if (m_buffer.size() >= ImageRecordMax)
            flush();
    }
    void failure(const std::string &why)
    {
        record(Record::Failure, why.data(), std::min(why.size(), FailureMax));
        end();
    }
    [[noreturn]] void end()
    {
        record(Record::End, nullptr, 0);
        flush();
        ::_exit(0);
    }

private:
    void flush()
    {
        const std::uint8_t *p = m_buffer.data();
        std::size_t left = m_buffer.size();
        while (left > 0) {
            const ssize_t n = ::write(AnswerFd, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                std::fprintf(stderr, "the answer cannot be written: %s\n", std::strerror(errno));
                ::_exit(2);
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        m_buffer.clear();
    }

    std::vector<std::uint8_t> m_buffer;
};

void *symbol(void *module, const char *name, Answer &answer)
{
    void *address = ::dlsym(module, name);
    if (!address)
        answer.failure(std::string("does not export \"") + name + "\"");
    return address;
}

void readImage(TGetData getData, Answer &answer)
{
    std::vector<std::uint8_t> piece;
    piece.reserve(ImageRecordMax);
    std::size_t total = 0;
    for (std::int32_t offset = 0;;) {
        std::uint8_t buffer[DataChunk] = {};
        const std::int32_t n = getData(CallerID, offset, DataChunk, buffer);
        if (n <= 0)
            break;
        // A package never hands more than asked; a broken one is cut to the buffer.
        const std::int32_t taken = n < DataChunk ? n : DataChunk;
        total += static_cast<std::size_t>(taken);
        if (total > ImageMax)
            answer.failure("has an image larger than " + std::to_string(ImageMax) + " bytes");
        piece.insert(piece.end(), buffer, buffer + taken);
        if (piece.size() + DataChunk > ImageRecordMax) {
            answer.record(Record::Image, piece.data(), piece.size());
            piece.clear();
        }
        offset += taken;
    }
    if (!piece.empty())
        answer.record(Record::Image, piece.data(), piece.size());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 || argv[1][0] == '\0') {
        std::fprintf(stderr, "usage: kesto-kfw-reader <package.kfw>\n");
        return 2;
    }
    const std::string path = argv[1];
    // Nothing the program may have left open reaches the package; the answer moves to its
    // own descriptor so that a package printing to standard output cannot mix into it.
    ::close_range(AnswerFd, ~0u, 0);
    if (::dup2(STDOUT_FILENO, AnswerFd) != AnswerFd) {
        std::fprintf(stderr, "the answer has no descriptor: %s\n", std::strerror(errno));
        return 2;
    }
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ::fcntl(AnswerFd, F_SETFD, FD_CLOEXEC);

    Confine(path);

    Answer answer;
    void *module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char *error = ::dlerror();
        answer.failure(std::string("cannot be loaded: ") + (error ? error : "unknown error"));
    }
    const auto getVersInfo = reinterpret_cast<TGetVersInfo>(symbol(module, GetVersInfoExport, answer));
    const auto getVersString = reinterpret_cast<TGetVersString>(symbol(module, GetVersStringExport, answer));
    const auto getData = reinterpret_cast<TGetData>(symbol(module, GetDataExport, answer));

    TFWInfoBytes info{};
    if (getVersInfo(CallerID, &info) <= 0)
        answer.failure("gave no version record");
    answer.record(Record::Info, info.Bytes, sizeof info.Bytes);
    for (std::size_t i = 0; i < HistoryMax; ++i) {
        TRevHistoryBytes entry{};
        if (getVersString(CallerID, static_cast<std::uint16_t>(i), &entry) != 1)
            break;
        answer.record(Record::History, entry.Bytes, sizeof entry.Bytes);
    }
    readImage(getData, answer);
    answer.end();
}
