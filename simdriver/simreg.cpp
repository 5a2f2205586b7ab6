// simreg: registers simulated ASIO devices in the registry of the current
// Wine prefix as real drivers are registered (HKLM\SOFTWARE\ASIO\<name> and
// the class key with InprocServer32), together with their settings.
//
//   simreg preset stereo|eight [Setting=value ...]   a preset, under its own class id
//   simreg add {clsid} [Setting=value ...]            any device (start with Name=, Outputs=)
//   simreg remove {clsid}|stereo|eight                its keys and settings
//   simreg reset {clsid}|stereo|eight                 the device sends kAsioResetRequest
//   simreg show {clsid}|stereo|eight                  prints the registered settings
//   --dll <path>  (anywhere) the server registered; default: ParvexSimAsio.dll next to simreg.exe
//
// Settings are the value names of SettingsToText (SimDevice.h), e.g.
//   simreg preset stereo RecordPath=C:\out.wav RecordChannels=0,1 Fast=1
//   simreg preset stereo MessageSelector=5 MessageEvery=9 MessageCount=80
// (the second: a resync request every 9 buffers, 96 ms, 80 in all).
// Channel counts (Inputs=, Outputs=) are applied before the per-channel lists.
#include <cstdio>
#include <cstring>

#include "SimDevice.h"

using namespace parvexsim;

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: simreg preset stereo|eight [Setting=value ...]\n"
                 "       simreg add {clsid} [Setting=value ...]\n"
                 "       simreg remove|reset|show {clsid}|stereo|eight\n"
                 "       --dll <path> registers another server than the one next to simreg.exe\n");
    return 2;
}

bool Device(const std::string& which, CLSID* clsid, DeviceSettings* preset) {
    if (which == "stereo") {
        *clsid = kStereoClsid;
        if (preset) *preset = StereoPreset();
        return true;
    }
    if (which == "eight") {
        *clsid = kEightChannelClsid;
        if (preset) *preset = EightChannelPreset();
        return true;
    }
    return ClsidFromText(which, clsid);
}

std::string DefaultDll() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    char* slash = std::strrchr(path, '\\');
    std::string dir = slash ? std::string(path, slash + 1) : std::string();
    return dir + "ParvexSimAsio.dll";
}

bool ApplyArgs(DeviceSettings* s, const std::vector<std::string>& args) {
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string& a : args) {
            size_t eq = a.find('=');
            if (eq == std::string::npos) {
                std::fprintf(stderr, "simreg: expected Setting=value, got \"%s\"\n", a.c_str());
                return false;
            }
            std::string name = a.substr(0, eq);
            bool count = name == "Inputs" || name == "Outputs";
            if (count != (pass == 0)) continue;
            if (!ApplySetting(s, name, a.substr(eq + 1))) {
                std::fprintf(stderr, "simreg: bad setting \"%s\"\n", a.c_str());
                return false;
            }
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    std::string dll = DefaultDll();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dll") == 0 && i + 1 < argc)
            dll = argv[++i];
        else
            args.push_back(argv[i]);
    }
    if (args.size() < 2) return Usage();
    const std::string verb = args[0];
    CLSID clsid;
    DeviceSettings s;
    const bool isPreset = args[1] == "stereo" || args[1] == "eight";
    if ((verb == "preset") != isPreset && verb != "remove" && verb != "reset" && verb != "show")
        return Usage();
    if (!Device(args[1], &clsid, &s)) {
        std::fprintf(stderr, "simreg: \"%s\" is no class id or preset\n", args[1].c_str());
        return 2;
    }
    std::vector<std::string> rest(args.begin() + 2, args.end());

    if (verb == "preset" || verb == "add") {
        if (!ApplyArgs(&s, rest)) return 2;
        if (GetFileAttributesA(dll.c_str()) == INVALID_FILE_ATTRIBUTES)
            std::fprintf(stderr, "simreg: warning: %s does not exist\n", dll.c_str());
        long rc = RegisterDevice(clsid, s, dll);
        if (rc != 0) {
            std::fprintf(stderr, "simreg: registering failed (error %ld)\n", rc);
            return 1;
        }
        std::printf("registered \"%s\" %s -> %s\n", s.name.c_str(), ClsidToString(clsid).c_str(),
                    dll.c_str());
        return 0;
    }
    if (!rest.empty()) return Usage();
    if (verb == "remove") {
        long rc = UnregisterDevice(clsid);
        if (rc != 0) {
            std::fprintf(stderr, "simreg: removing failed (error %ld)\n", rc);
            return 1;
        }
        std::printf("removed %s\n", ClsidToString(clsid).c_str());
        return 0;
    }
    if (verb == "reset") {
        if (!RequestReset(clsid)) {
            std::fprintf(stderr, "simreg: no running device %s\n", ClsidToString(clsid).c_str());
            return 1;
        }
        return 0;
    }
    if (verb == "show") {
        if (!LoadSettings(clsid, &s)) {
            std::fprintf(stderr, "simreg: %s is not registered\n", ClsidToString(clsid).c_str());
            return 1;
        }
        for (const auto& nv : SettingsToText(s)) std::printf("%s=%s\n", nv.first.c_str(), nv.second.c_str());
        return 0;
    }
    return Usage();
}
