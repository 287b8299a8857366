// The one translation unit that compiles stb_image_write, for the tools and the tests.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(_WIN32)
#define STBIW_WINDOWS_UTF8  // file names are UTF-8, opened through UTF-16
#endif
#include "stb_image_write.h"
