// Whether this build runs under AddressSanitizer, whose allocator pads every block and holds freed
// ones back: BRIN_ADDRESS_SANITIZED is then defined, by gcc's test of it or clang's.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define BRIN_ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRIN_ADDRESS_SANITIZED 1
#endif
#endif
