// Text files as the program writes and reads them: 8-bit text, CR LF line ends.
#pragma once

#include <string>
#include <vector>

namespace orbweave {

// Writes the lines, each ended by CR LF, creating missing folders. Throws OrbError
// naming the file when it cannot be written.
void WriteTextLines(const std::string& path, const std::vector<std::string>& lines);

// Reads the lines of a text file; CR LF, LF and a last line without an end are all
// accepted. Throws OrbError naming the file when it cannot be read.
std::vector<std::string> ReadTextLines(const std::string& path);

} // namespace orbweave
