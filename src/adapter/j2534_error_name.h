// Russian names of the J2534 status codes, as the user sees them.
#pragma once

#include <QString>
#include <cstdint>

namespace tarkvel {

// The text of a status code; an unlisted code gives "Неизвестная ошибка 0x"
// and the code in upper-case hexadecimal of at least two digits.
QString j2534_error_name(uint32_t code);

}  // namespace tarkvel
