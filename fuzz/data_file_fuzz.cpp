// Feeds arbitrary bytes as a data file. The first byte picks the format (.dbl .int .1dv
// .2df .mpi .cmpi); for the two descriptor formats the next two bytes give the length of
// the descriptor text (little-endian), and the bytes after it are the data file the
// descriptor names (under the name "data.dbl"; the descriptor may name another file).
// Besides not crashing: what was read is written back and must read again to the same
// values, bit for bit.
#include "fuzz/fuzz_support.h"

#include "io/data_files.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using namespace orbweave;

[[noreturn]] void Fail(const char* format) {
    std::fprintf(stderr, "%s: written and read again, the values differ\n", format);
    std::abort();
}

template <class T> bool SameBytes(const T& a, const T& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

bool SameField(const TField& a, const TField& b) {
    return a.sx == b.sx && a.sy == b.sy && std::memcmp(&a.max, &b.max, sizeof a.max) == 0 &&
           std::memcmp(&a.min, &b.min, sizeof a.min) == 0 && a.maxcoords.x == b.maxcoords.x &&
           a.maxcoords.y == b.maxcoords.y && a.data.rows() == b.data.rows() &&
           a.data.cols() == b.data.cols() &&
           (a.data.rows() * a.data.cols() == 0 ||
            std::memcmp(a.data.data(), b.data.data(),
                        a.data.rows() * a.data.cols() * sizeof(double)) == 0);
}

template <class Record> bool SameDataSet(const Record& a, const Record& b) {
    return a.Name == b.Name && a.Samplingrate == b.Samplingrate && a.info == b.info &&
           SameBytes(a.data, b.data);
}

// Reads `path` with `read`; when that worked, writes the result with `write` to another
// name and checks that it reads back the same.
template <class Read, class Write, class Same>
void RoundTrip(const char* format, const std::string& path, Read read, Write write, Same same) {
    decltype(read(path)) first;
    if (!fuzz::Guarded([&] { first = read(path); })) return;
    std::string written;
    if (!fuzz::Guarded([&] { written = write(fuzz::ScratchFolder() + "again", first); }))
        Fail(format);
    if (written.empty()) Fail(format); // a descriptor that could not be written
    decltype(read(path)) second;
    if (!fuzz::Guarded([&] { second = read(written); }) || !same(first, second)) Fail(format);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest = fuzz::AsText(data + 1, size - 1);
    switch (data[0] % 6) {
    case 0:
        RoundTrip(
            ".dbl", fuzz::PutScratchFile("input.dbl", rest), ReadReals,
            [](const std::string& f, const TReal1DArray& v) { return WriteReals(f, v); },
            SameBytes<TReal1DArray>);
        break;
    case 1:
        RoundTrip(
            ".int", fuzz::PutScratchFile("input.int", rest), ReadIntegers,
            [](const std::string& f, const TInteger1DArray& v) { return WriteIntegers(f, v); },
            SameBytes<TInteger1DArray>);
        break;
    case 2:
        RoundTrip(
            ".1dv", fuzz::PutScratchFile("input.1dv", rest), ReadPointList,
            [](const std::string& f, const TPoint1DArray& v) { return WritePointList(f, v); },
            SameBytes<TPoint1DArray>);
        break;
    case 3:
        RoundTrip(".2df", fuzz::PutScratchFile("input.2df", rest), ReadField, WriteField,
                  SameField);
        break;
    default: {
        if (rest.size() < 2) return 0;
        const std::size_t length = std::min<std::size_t>(
            rest.size() - 2,
            static_cast<std::uint8_t>(rest[0]) |
                (static_cast<std::size_t>(static_cast<std::uint8_t>(rest[1])) << 8));
        fuzz::PutScratchFile("data.dbl", rest.substr(2 + length));
        if (data[0] % 6 == 4)
            RoundTrip(
                ".mpi", fuzz::PutScratchFile("input.mpi", rest.substr(2, length)), ReadMPIData,
                [](const std::string& f, const TMPIData& v) { return WriteMPIData(f, v); },
                SameDataSet<TMPIData>);
        else
            RoundTrip(
                ".cmpi", fuzz::PutScratchFile("input.cmpi", rest.substr(2, length)), ReadCMPIData,
                [](const std::string& f, const TCMPIData& v) { return WriteCMPIData(f, v); },
                SameDataSet<TCMPIData>);
        break;
    }
    }
    return 0;
}
