// Wiping of key material. explicit_bzero is a store the optimiser may not remove even when the
// buffer is dead afterwards, which a plain memset would be.
#include "AesEngine.h"

#include <string.h>

namespace fe {

void SecureZero(void* Data, std::size_t Size) {
    if (Data != nullptr && Size != 0)
        explicit_bzero(Data, Size);
}

} // namespace fe
