// A plugin any user could have Qt load into the program (QT_PLUGIN_PATH with
// QT_QPA_GENERIC_PLUGINS=vwtcapprobe): when loaded it writes the capabilities its process holds
// (the CapEff field of /proc/self/status) to the file that VWT_TEST_PROBE_FILE names. The program
// must hold none, so the plugin can use none.
#include <QGenericPlugin>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

__attribute__((constructor)) void WriteOwnCapabilities() {
  const char* out = std::getenv("VWT_TEST_PROBE_FILE");
  if (!out) return;
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 7, "CapEff:") != 0) continue;
    std::ofstream(out) << line.substr(line.find_first_not_of(" \t", 7)) << "\n";
  }
}

}  // namespace

class TCapProbePlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "capProbePlugin.json")

 public:
  QObject* create(const QString&, const QString&) override { return new QObject; }
};

#include "capProbePlugin.moc"
