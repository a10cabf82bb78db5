/*
 * Fills one process-wide table of libcurl function pointers, from linked-in symbols or by name
 * from the shared library, so callers are the same in either build.
 */
#include "service/curl_library.hpp"

#if !defined(_WIN32) && !defined(CORVANE_STATIC)
#include "system/shared_library.hpp"
#endif

namespace corvane_ai::service {

const CurlLibrary& curl() {
  // If loading throws, the static stays uninitialised and the next call tries again.
  static const CurlLibrary functions = [] {
    CurlLibrary result;
#if defined(_WIN32) || defined(CORVANE_STATIC)
    // Linked in on Windows and in the static build: the functions are libcurl's
    // own.
#define CORVANE_BIND(name) result.name = &::curl_##name
#else
    system::SharedLibrary library(CORVANE_LIBCURL_SONAME);
#define CORVANE_BIND(name) library.bind(result.name, "curl_" #name)
#endif
    // `url_get`, for example, is bound to `curl_url_get`; a field without a line here would hold
    // an indeterminate pointer.
    CORVANE_BIND(global_init);
    CORVANE_BIND(easy_init);
    CORVANE_BIND(easy_cleanup);
    CORVANE_BIND(easy_setopt);
    CORVANE_BIND(easy_getinfo);
    CORVANE_BIND(easy_perform);
    CORVANE_BIND(easy_strerror);
    CORVANE_BIND(slist_append);
    CORVANE_BIND(slist_free_all);
    CORVANE_BIND(url);
    CORVANE_BIND(url_cleanup);
    CORVANE_BIND(url_get);
    CORVANE_BIND(url_set);
    CORVANE_BIND(url_strerror);
    CORVANE_BIND(free);
    CORVANE_BIND(getdate);
#undef CORVANE_BIND
    return result;
  }();
  return functions;
}

}  // namespace corvane_ai::service
