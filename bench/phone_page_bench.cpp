// Assembling the phone page for one request: the link context from a query
// and Host, the template's anchors replaced, the titles escaped (the whole
// page handler, without the transport). Aim: well under a millisecond.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "server/phone_static.hpp"

namespace {

namespace mod = vessarin::remote::mod;

void BM_PhonePageAssembly(benchmark::State& state) {
  auto configured = std::make_shared<mod::ConfiguredPhoneLabel>();
  mod::PhoneLinkSources sources = mod::default_link_sources(configured);
  sources.computer = [] { return std::string("Deskbox"); };
  mod::HttpRequest request{"GET", "/?via=tailscale&host=Workbench%207", {{"Host", "pc7.tailnet.example"}}, ""};
  for (auto _ : state) {
    mod::HttpResponse reply = mod::serve_phone_page(request, sources);
    benchmark::DoNotOptimize(reply.body.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(mod::phone_page_html().size()));
}
BENCHMARK(BM_PhonePageAssembly);

void BM_PhoneManifest(benchmark::State& state) {
  mod::PhoneLinkSources sources = mod::default_link_sources(nullptr);
  mod::HttpRequest request{"GET", "/manifest.webmanifest?via=relay&host=Lab", {{"Host", "127.0.0.1:7730"}}, ""};
  for (auto _ : state) {
    mod::HttpResponse reply = mod::serve_manifest(request, sources);
    benchmark::DoNotOptimize(reply.body.data());
  }
}
BENCHMARK(BM_PhoneManifest);

}  // namespace
