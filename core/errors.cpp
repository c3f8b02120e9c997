#include "core/errors.h"

#include <exception>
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
    } catch (const std::exception& e) {
        return std::string("internal error: ") + e.what();
    } catch (...) {
        return "internal error";
    }
}

} // namespace orbweave
