// orvale-standins: the maker's server and the speech service on this machine, for running the
// program without reaching them. Prints the variables that point the program at them, then
// serves until SIGINT or SIGTERM.
//
//   orvale-standins [--ca-file PATH] [--confirm-at-once]

#include <signal.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "standins/ca_bundle.h"
#include "standins/local_server.h"
#include "support/stt_standin.h"
#include "support/temp_dir.h"
#include "support/test_cert.h"

namespace {

struct Options {
  std::optional<std::string> ca_file;  // where the certificate goes; a temporary folder otherwise
  bool confirm_at_once = false;
};

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--ca-file" && i + 1 < argc) {
      options.ca_file = argv[++i];
    } else if (arg == "--confirm-at-once") {
      options.confirm_at_once = true;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

void say(const std::string& line) {
  std::cerr << "orvale-standins: " << line << std::endl;
}

int serve(const Options& options, const sigset_t& stop_signals) {
  using namespace orvale;
  std::optional<testing::TempDir> temp;
  std::string ca_file;
  if (options.ca_file) {
    ca_file = std::filesystem::absolute(*options.ca_file).string();
  } else {
    temp.emplace();
    ca_file = (temp->path() / "standins-ca.pem").string();
  }
  const testing::TestCertificate certificate = testing::make_test_certificate();
  standins::LocalServer server(certificate, ca_file, say, options.confirm_at_once);
  testing::SttStandin speech(standins::kSpeechKey, testing::SttStandin::Mode::recognising);
  if (auto written = standins::write_ca_bundle(ca_file, certificate.certificate_pem, speech.ca_file()); !written) {
    say(written.message());
    return 1;
  }

  // The API, the site and the update manifest share one origin.
  std::cout << "ORVALE_API_HOST=" << server.origin() << '\n'
            << "ORVALE_SITE_HOST=" << server.origin() << '\n'
            << "ORVALE_UPDATE_HOST=" << server.origin() << '\n'
            << "ORVALE_STT_HOST=" << speech.url() << '\n'
            << "ORVALE_CA_FILE=" << ca_file << std::endl;
  say("serving; stop with Ctrl+C");

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  say(std::string("stopping (") + strsignal(signal_number) + ")");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse(argc, argv);
  if (!options) {
    std::cerr << "usage: orvale-standins [--ca-file PATH] [--confirm-at-once]\n";
    return 2;
  }
  // Blocked before any thread starts, so that every thread leaves them to sigwait.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop_signals, s);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    return serve(*options, stop_signals);
  } catch (const std::exception& e) {
    say(std::string("cannot start: ") + e.what());
    return 1;
  }
}
