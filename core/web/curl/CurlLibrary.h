// libcurl, loaded when the web client is first used rather than when the
// engine is loaded: libcurl pulls in some thirty libraries (TLS, Kerberos,
// LDAP, SSH, compression), and mapping and relocating them was the largest
// part of a launcher's start-up, though most runs never go on line. curl.h
// gives the types; the functions are looked up by name into one table.
//
// Every function is looked up there, once, as the library is loaded: the
// download thread, which unloading the engine waits for, never calls the
// dynamic loader (the loader's lock is held while the engine unloads).
#pragma once

// The checking macros wrap the functions' names, which would also rewrite
// the calls through the table.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>

#include <type_traits>

// The TLS library's records, known here by name only: its header is needed
// only where the types are checked against it (CurlLibrary.cpp), not by
// every user of the web client.
struct ssl_st;
struct ssl_cipher_st;

// Every libcurl function the web backend calls.
#define NIMBREL_CURL_FUNCTIONS(X)                                                                            \
    X(curl_easy_cleanup)                                                                                     \
    X(curl_easy_getinfo)                                                                                     \
    X(curl_easy_init)                                                                                        \
    X(curl_easy_perform)                                                                                     \
    X(curl_easy_setopt)                                                                                      \
    X(curl_free)                                                                                             \
    X(curl_getdate)                                                                                          \
    X(curl_global_cleanup)                                                                                   \
    X(curl_global_init)                                                                                      \
    X(curl_multi_add_handle)                                                                                 \
    X(curl_multi_cleanup)                                                                                    \
    X(curl_multi_info_read)                                                                                  \
    X(curl_multi_init)                                                                                       \
    X(curl_multi_perform)                                                                                    \
    X(curl_multi_poll)                                                                                       \
    X(curl_multi_remove_handle)                                                                              \
    X(curl_multi_wakeup)                                                                                     \
    X(curl_share_cleanup)                                                                                    \
    X(curl_share_init)                                                                                       \
    X(curl_share_setopt)                                                                                     \
    X(curl_slist_append)                                                                                     \
    X(curl_slist_free_all)                                                                                   \
    X(curl_url)                                                                                              \
    X(curl_url_cleanup)                                                                                      \
    X(curl_url_get)                                                                                          \
    X(curl_url_set)

// The OpenSSL functions that tell the negotiated cipher and free a thread's
// state, found among the libraries libcurl brought in (so that this layer
// does not link the TLS library a second time), with their types. Each may
// be missing: where libcurl uses another TLS library, there are none.
#define NIMBREL_TLS_FUNCTIONS(X)                                                                             \
    X(SSL_get_current_cipher, ssl_cipher_st const* (*)(ssl_st const*))                                       \
    X(SSL_CIPHER_get_bits, int (*)(ssl_cipher_st const*, int*))                                              \
    X(SSL_CIPHER_get_name, char const* (*)(ssl_cipher_st const*))                                            \
    X(SSL_get_version, char const* (*)(ssl_st const*))                                                       \
    X(OPENSSL_thread_stop, void (*)())

struct CCurlLibrary
{
#define NIMBREL_CURL_POINTER(name) decltype(&::name) name = nullptr;
    NIMBREL_CURL_FUNCTIONS(NIMBREL_CURL_POINTER)
#undef NIMBREL_CURL_POINTER
#define NIMBREL_TLS_POINTER(name, signature) std::common_type<signature>::type name = nullptr;
    NIMBREL_TLS_FUNCTIONS(NIMBREL_TLS_POINTER)
#undef NIMBREL_TLS_POINTER
};

// The loaded libcurl, loaded on the first call (from any thread); null when
// it or one of its functions cannot be found (the TLS functions excepted).
// Never unloaded.
CCurlLibrary const* LoadCurlLibrary();

// The loaded library, for code that runs only once LoadCurlLibrary has
// succeeded.
inline CCurlLibrary const& Curl()
{
    return *LoadCurlLibrary();
}
