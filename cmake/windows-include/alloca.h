/* libfyaml.h includes <alloca.h>, which MinGW-w64 does not have; there
   alloca comes from <malloc.h>. */
#pragma once
#include <malloc.h>
