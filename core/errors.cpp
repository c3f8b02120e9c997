#include "core/errors.h"

#include <exception>
#include <new>

namespace orbweave {

std::string CurrentErrorText() {
    try {
        throw;
    } catch (const OrbError& e) {
        return e.what();
    } catch (const std::bad_alloc&) {
        return "not enough memory";
    } catch (const std::exception& e) {
        return std::string("internal error: ") + e.what();
    } catch (...) {
        return "internal error";
    }
}

} // namespace orbweave
