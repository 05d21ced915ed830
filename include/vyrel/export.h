// Export macro of the shared library.
// Owns nothing. Safe to include from any thread's code.
// Everything the library exports carries VYREL_API; the rest stays hidden.
#pragma once

#if defined(VYREL_BUILDING)
#define VYREL_API __attribute__((visibility("default")))
#else
#define VYREL_API
#endif

#define VYREL_C_API extern "C" VYREL_API
