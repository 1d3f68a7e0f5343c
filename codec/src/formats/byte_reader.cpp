#include "byte_reader.h"

#include <cstring>

namespace vela {

bool ext_is(const char *ext, const char *const *list) {
    for (; *list; ++list)
        if (std::strcmp(ext, *list) == 0) return true;
    return false;
}

}  // namespace vela
