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

// Lets a transfer put its request on a connection once. When a reused connection breaks before
// any reply, libcurl would send the request again on a new one; the server may already have acted
// on the first (a session started, seconds counted), so the second is refused and the call fails.
struct SendOnce {
  int sends = 0;

  static int before_send(void* self, char*, char*, int, int) {
    return ++static_cast<SendOnce*>(self)->sends == 1 ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
  }
};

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

// Where a reply body goes: kept whole, or handed to a sink within a bound.
struct HttpClient::Body {
  std::string whole;
  const HttpBodySink* sink = nullptr;
  std::uint64_t max_bytes = 0;  // 0: no bound
  std::uint64_t received = 0;
  bool too_long = false;
  std::optional<Error> sink_error;

  static std::size_t take(char* data, std::size_t size, std::size_t count, void* self) {
    auto& body = *static_cast<Body*>(self);
    const std::size_t length = size * count;
    if (body.max_bytes > 0 && length > body.max_bytes - body.received) {
      body.too_long = true;
      return CURL_WRITEFUNC_ERROR;
    }
    body.received += length;
    if (!body.sink) {
      body.whole.append(data, length);
      return length;
    }
    if (auto taken = (*body.sink)(std::string_view(data, length)); !taken) {
      body.sink_error = taken.error();
      return CURL_WRITEFUNC_ERROR;
    }
    return length;
  }
};

struct HttpClient::Outcome {
  CURLcode code = CURLE_OK;
  long status = 0;
  bool sent_twice = false;
  std::string error_text;

  // The failure when no reply head arrived.
  std::optional<Error> no_reply() const {
    if (code == CURLE_OK || status != 0) return std::nullopt;
    if (sent_twice) return fail("the connection broke before any reply; the request is not sent again");
    return fail(!error_text.empty() ? error_text : curl_easy_strerror(code));
  }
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

HttpClient::Outcome HttpClient::run(const HttpRequest& request, Body& body, const HttpStreamLimits* limits) {
  auto handle = acquire();
  if (!handle) return Outcome{CURLE_FAILED_INIT, 0, false, "cannot start a request"};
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
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // HTTP/1.1 only: no header compression table ever holds the bearer token.
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, options_.user_agent.c_str());
  if (limits && limits->stall_time.count() > 0) {
    // No total limit: a slow but steady reply may take as long as it needs.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits->stall_time.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits->stall_time.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits->stall_bytes_per_second);
  } else {
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout.count()));
  }
  if (limits && limits->max_body_bytes > 0) {
    body.max_bytes = limits->max_body_bytes;
    // A declared longer length is refused before any of the body is read.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits->max_body_bytes));
  }
  curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, static_cast<long>(options_.idle_connection_age.count()));
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, static_cast<long>(options_.keepalive_idle.count()));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (extra_ca_) {
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &ExtraCa::add_to_context);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, extra_ca_.get());
  }
  SendOnce send_once;
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &SendOnce::before_send);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, &send_once);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Body::take);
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
  return Outcome{code, status, send_once.sends > 1, error_text};
}

Result<HttpResponse> HttpClient::perform(const HttpRequest& request) {
  Body body;
  const Outcome outcome = run(request, body, nullptr);
  if (auto failed = outcome.no_reply()) return *failed;
  HttpResponse response;
  response.status = static_cast<std::uint16_t>(outcome.status);
  // A body that broke off after the reply head counts as unreadable.
  if (outcome.code == CURLE_OK) response.body = std::move(body.whole);
  return response;
}

Result<std::uint16_t> HttpClient::stream(const HttpRequest& request, const HttpStreamLimits& limits,
                                         const HttpBodySink& sink) {
  Body body;
  body.sink = &sink;
  const Outcome outcome = run(request, body, &limits);
  if (body.too_long || outcome.code == CURLE_FILESIZE_EXCEEDED)
    return fail("the reply is longer than " + std::to_string(limits.max_body_bytes) + " bytes");
  if (body.sink_error) return *body.sink_error;
  if (auto failed = outcome.no_reply()) return *failed;
  if (outcome.code != CURLE_OK)
    return fail("the reply broke off: " +
                (!outcome.error_text.empty() ? outcome.error_text : std::string(curl_easy_strerror(outcome.code))));
  return static_cast<std::uint16_t>(outcome.status);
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
