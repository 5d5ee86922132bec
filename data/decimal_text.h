#pragma once

#include <cstdint>
#include <string_view>

namespace quensel {

// The C library's decimal text-to-long conversion as on a platform whose long is 32 bits:
// leading white space skipped, an optional sign, digits up to the first other character;
// no digits gives 0, and a number outside the signed 32-bit range gives the nearest end
// of that range (it never wraps).
std::int32_t ParseDecimal(std::string_view text);

}  // namespace quensel
