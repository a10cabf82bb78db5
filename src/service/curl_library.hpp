#pragma once

#include <curl/curl.h>

namespace corvane_ai::service {

// The libcurl functions the client calls, named without their `curl_` prefix.
// Each pointer has the type the header declares, so every call is checked
// against the API compiled against; the variadic ones stay variadic.
struct CurlLibrary {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_strerror) url_strerror;
  decltype(&::curl_free) free;
  decltype(&::curl_getdate) getdate;
};

// libcurl, loaded on the first call (thread-safe) from the soname the build
// was linked against; throws an Error when it cannot be loaded.
const CurlLibrary& curl();

}  // namespace corvane_ai::service
