/*
 * Brings the engine up on a data folder: the file device starts first, then a fake loader table
 * gains the file entries, error displays and caller's extras, and the runtime starts only once
 * that table is bound. Stop takes it down again. Both share g_host, whose report count restarts
 * with each Start while the echo setting carries over.
 */
#include "host.h"

#include <cstdio>

#include "harness.h"
#include "loader_side.h"
#include "qxcrt/bind.h"
#include "qxcrt/qxcrt.h"

namespace datahost {

namespace {

struct HostState {
  bool started;
  bool echo = true;
  int reports;
};
HostState g_host{};

int32_t showError(int32_t buttons, const char* text) {
  ++g_host.reports;
  if (g_host.echo) std::fprintf(stderr, "error: %s\n", text ? text : "(null)");
  return 0;
}

int32_t showAssert(int32_t type, const char* text) { return showError(0, text); }

}  // namespace

bool Start(const std::string& folder, ExtraEntries extra) {
  harness::resetModule();
  g_host.reports = 0;
  if (!loaderside::startFiles(folder) || !loaderside::mountDataFolder(folder)) {
    std::fprintf(stderr, "the file device did not start on %s\n", folder.c_str());
    loaderside::stopFiles();
    return false;
  }
  testsupport::TestTable table = harness::fakeTable();
  loaderside::addFileEntries(table);
  table.set("zyrDebugErrorShow", &showError).set("zyrDebugAssertShow", &showAssert);
  if (extra) extra(table);
  if (const char* unbound = QxAppBindLoaderTable(table.table())) {
    std::fprintf(stderr, "the engine could not bind %s\n", unbound);
    loaderside::stopFiles();
    return false;
  }
  QxCrtStart();
  g_host.started = true;
  return true;
}

void Stop() {
  // Without a completed Start there is nothing to undo, since Start stops the files itself when it
  // fails.
  if (!g_host.started) return;
  QxCrtStop();
  harness::resetModule();
  loaderside::stopFiles();
  g_host.started = false;
}

int ReportCount() { return g_host.reports; }
void SetEcho(bool on) { g_host.echo = on; }

}  // namespace datahost
