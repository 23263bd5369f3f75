#include "core/api/http_client.h"

#include <strings.h>

#include <algorithm>

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>

namespace orvale {

namespace {

constexpr std::size_t kMaxIdleHandles = 8;

struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct CurlEasyCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

Status init_curl_once() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK) return fail(std::string("libcurl: ") + curl_easy_strerror(code));
  return {};
}

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

struct HttpClient::ExtraCa {
  std::unique_ptr<X509, X509Free> cert;

  // Runs for every new TLS connection: trusts the extra certificate besides the system's roots.
  static CURLcode add_to_context(CURL*, void* ssl_ctx, void* self) {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    if (X509_STORE_add_cert(store, static_cast<ExtraCa*>(self)->cert.get()) != 1) {
      ERR_clear_error();
      return CURLE_SSL_CACERT_BADFILE;
    }
    return CURLE_OK;
  }
};

struct HttpClient::Handle {
  std::unique_ptr<CURL, CurlEasyCleanup> curl;
};

HttpClientOptions default_http_options(const AppConfig& config) {
  HttpClientOptions options;
  options.user_agent = std::string("Orvale/") + ORVALE_VERSION;
  options.extra_ca_file = config.ca_file;
  return options;
}

Result<std::shared_ptr<HttpClient>> HttpClient::create(HttpClientOptions options) {
  if (auto init = init_curl_once(); !init) return init.error();
  std::unique_ptr<ExtraCa> extra;
  if (!options.extra_ca_file.empty()) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_file(options.extra_ca_file.c_str(), "r"));
    std::unique_ptr<X509, X509Free> cert(
        bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    ERR_clear_error();
    if (!cert) return fail("cannot read the certificate in " + options.extra_ca_file);
    extra = std::make_unique<ExtraCa>(ExtraCa{std::move(cert)});
  }
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(options), std::move(extra)));
}

HttpClient::HttpClient(HttpClientOptions options, std::unique_ptr<ExtraCa> extra_ca)
    : options_(std::move(options)), extra_ca_(std::move(extra_ca)) {}

HttpClient::~HttpClient() = default;

std::unique_ptr<HttpClient::Handle> HttpClient::acquire() {
  {
    std::lock_guard lock(idle_mutex_);
    if (!idle_.empty()) {
      auto handle = std::move(idle_.back());
      idle_.pop_back();
      return handle;
    }
  }
  auto handle = std::make_unique<Handle>();
  handle->curl.reset(curl_easy_init());
  return handle->curl ? std::move(handle) : nullptr;
}

void HttpClient::release(std::unique_ptr<Handle> handle) {
  std::lock_guard lock(idle_mutex_);
  if (idle_.size() < kMaxIdleHandles) idle_.push_back(std::move(handle));
}

Result<HttpResponse> HttpClient::perform(const HttpRequest& request) {
  auto handle = acquire();
  if (!handle) return fail("cannot start a request");
  CURL* curl = handle->curl.get();
  // A reset clears every option of the previous request but keeps its open connections.
  curl_easy_reset(curl);

  std::unique_ptr<curl_slist, SlistFree> headers;
  auto add_header = [&](const std::string& line) {
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  };
  // The request's own Accept line replaces the default one.
  const bool own_accept = std::any_of(request.headers.begin(), request.headers.end(), [](const std::string& line) {
    return line.size() >= 7 && strncasecmp(line.c_str(), "accept:", 7) == 0;
  });
  if (!own_accept) add_header("Accept: */*");
  // Send bodies at once instead of waiting for a "100 Continue".
  add_header("Expect:");
  for (const auto& line : request.headers) add_header(line);

  char error_text[CURL_ERROR_SIZE] = {0};
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // HTTP/1.1 only: no header compression table ever holds the bearer token.
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, options_.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, static_cast<long>(options_.idle_connection_age.count()));
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, static_cast<long>(options_.keepalive_idle.count()));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (extra_ca_) {
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &ExtraCa::add_to_context);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, extra_ca_.get());
  }
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &append_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);

  switch (request.method) {
    case HttpMethod::get:
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
      break;
    case HttpMethod::post:
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      break;
    case HttpMethod::head:
      curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
      break;
  }
  if (request.method != HttpMethod::head && (request.body || request.method == HttpMethod::post)) {
    const char* data = request.body ? request.body->data() : "";
    const auto size = static_cast<curl_off_t>(request.body ? request.body->size() : 0);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, size);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, data);
    // POSTFIELDS turns a GET into a POST; keep the method the caller chose.
    if (request.method == HttpMethod::get) curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "GET");
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // Drop references to this call's buffers before the handle goes back to the pool.
  curl_easy_reset(curl);
  release(std::move(handle));

  if (code != CURLE_OK && status == 0)
    return fail(error_text[0] != '\0' ? std::string(error_text) : curl_easy_strerror(code));
  HttpResponse response;
  response.status = static_cast<std::uint16_t>(status);
  // A body that broke off after the reply head counts as unreadable.
  if (code == CURLE_OK) response.body = std::move(body);
  return response;
}

std::shared_ptr<HttpClient> http_client() {
  // Never destroyed: detached tasks use the client until the process ends.
  static const auto* client = [] {
    auto built = HttpClient::create(default_http_options(load_app_config()));
    if (!built) {
      std::fprintf(stderr, "http client: %s\n", built.message().c_str());
      std::abort();
    }
    return new std::shared_ptr<HttpClient>(std::move(built).value());
  }();
  return *client;
}

}  // namespace orvale
