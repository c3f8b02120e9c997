#include "core/errors.h"

#include <exception>
#include <filesystem>
#include <new>
#include <stdexcept>

namespace orbweave {

std::string CurrentErrorText() {
    try {
        throw;
    } catch (const OrbError& e) {
        return e.what();
    } catch (const std::bad_alloc&) {
        return "not enough memory";
    } catch (const std::length_error&) {
        // A vector or string asked to grow beyond what it can hold.
        return "not enough memory";
    } catch (const std::filesystem::filesystem_error& e) {
        // A file-system operation of the library that failed (a circle of links, a missing
        // temporary folder): the file and the cause, as the engine's file errors say them.
        std::string files = e.path1().string();
        if (!e.path2().empty()) files += ", " + e.path2().string();
        return "file error: " + files + " (" + e.code().message() + ")";
    } catch (const std::exception& e) {
        return std::string("internal error: ") + e.what();
    } catch (...) {
        return "internal error";
    }
}

} // namespace orbweave
