// Device settings as text (registry values, simreg arguments), the two
// presets, and registration of devices in the registry the way real ASIO
// drivers register themselves.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "SimDevice.h"

namespace parvexsim {

const CLSID kStereoClsid = {0xB2390769, 0xB0E4, 0x4D89,
                            {0x95, 0x01, 0x29, 0xFA, 0xAC, 0xF8, 0x93, 0xB0}};
const CLSID kEightChannelClsid = {0x8C1FD696, 0x6A83, 0x463F,
                                  {0x95, 0xDA, 0x3B, 0x26, 0x38, 0x2B, 0x25, 0x51}};

namespace {

// Paths under HKEY_LOCAL_MACHINE; the last two end in a backslash so that a class id string is
// appended directly.
const char kAsioKey[] = "SOFTWARE\\ASIO";
const char kClassesKey[] = "SOFTWARE\\Classes\\CLSID\\";
const char kSettingsKey[] = "SOFTWARE\\ParvexSim\\Devices\\";

const double kPresetRates[] = {44100, 48000, 96000, 192000, 384000, 768000};

// Settings shared by both presets: two Int32LSB inputs, sizes 64 to 8192 in powers of two, and six
// rates, each above 48000 with its own preferred size; each preset then sets its name and outputs,
// and the eight-channel one replaces the inputs.
DeviceSettings PresetCommon() {
    DeviceSettings s;
    s.inputs = NumberedChannels(2, ASIOSTInt32LSB, "In ");
    s.minSize = 64;
    s.maxSize = 8192;
    s.preferredSize = 512;
    s.granularity = -1;
    // Twice the rate, twice the frames: a half keeps its ~10 ms, as many cards do.
    s.preferredSizeByRate = {{96000, 1024}, {192000, 2048}, {384000, 4096}, {768000, 8192}};
    s.supportedRates.assign(std::begin(kPresetRates), std::end(kPresetRates));
    s.sampleRate = 48000;
    return s;
}

// %.17g prints enough digits for the text to read back as the same double, without trailing zeros
// for whole rates: 44100 gives "44100", not "44100.000000".
std::string FormatDouble(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// Base 0 lets strtol read decimal, "0x" hex and leading-zero octal ("0x10" and "020" both give
// 16); leading whitespace is skipped but any text left over fails. The empty check is needed
// because strtol stops at once on "" with end at the terminator, which would pass as 0. On failure
// *out is untouched.
bool ParseLong(const std::string& t, long* out) {
    if (t.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(t.c_str(), &end, 0);
    if (*end != '\0') return false;
    *out = v;
    return true;
}

// As ParseLong, for strtod's forms, which include exponents and "inf" or "nan"; the empty check
// keeps "" from reading as 0.
bool ParseDouble(const std::string& t, double* out) {
    if (t.empty()) return false;
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    if (*end != '\0') return false;
    *out = v;
    return true;
}

// Only the numbers 0 and 1 pass, in any form ParseLong reads, so "true" or "2" fail and leave *out
// as it was.
bool ParseBool(const std::string& t, bool* out) {
    long v;
    if (!ParseLong(t, &v) || (v != 0 && v != 1)) return false;
    *out = v != 0;
    return true;
}

// "" is one empty item, so that a single channel may have an empty name.
std::vector<std::string> Split(const std::string& t, char sep) {
    // Each separator ends one item, so "a||b" yields "a", "", "b" and a trailing separator yields
    // a last empty item; the loop ends when no separator remains after from.
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        size_t at = t.find(sep, from);
        parts.push_back(t.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

// Unlike Split, empty text is no items at all, so an empty list written by Join reads back empty
// instead of as one empty item that would fail to parse.
std::vector<std::string> SplitList(const std::string& t) {
    return t.empty() ? std::vector<std::string>() : Split(t, ',');
}

// A comma list of whole numbers, each at least `lowest`; false leaves out as it was.
bool ParseLongList(const std::string& t, long lowest, std::vector<long>* out) {
    // Called with lowest 1 for RefusedStarts, 0 for RecordChannels and LONG_MIN, no bound at all,
    // for BadSwitchIndexes.
    std::vector<long> values;
    for (const std::string& item : SplitList(t)) {
        long v = 0;
        if (!ParseLong(item, &v) || v < lowest) return false;
        values.push_back(v);
    }
    *out = values;
    return true;
}

// "k=v,k=v,...": false (and out unchanged) when an item is not key=long.
template <typename Key>
bool ParsePairs(const std::string& t, bool (*parseKey)(const std::string&, Key*),
                std::vector<std::pair<Key, long>>* out) {
    std::vector<std::pair<Key, long>> pairs;
    for (const std::string& item : SplitList(t)) {
        // The key is the text before the first '=' and the value everything after it, e.g.
        // "96000=1024" gives (96000.0, 1024); one item without '=' or with an unreadable side
        // fails the whole list.
        size_t eq = item.find('=');
        Key key;
        long value;
        if (eq == std::string::npos || !parseKey(item.substr(0, eq), &key) ||
            !ParseLong(item.substr(eq + 1), &value))
            return false;
        pairs.emplace_back(key, value);
    }
    *out = pairs;
    return true;
}

template <typename T, typename F>
std::string Join(const std::vector<T>& items, char sep, F format) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += sep;
        out += format(items[i]);
    }
    return out;
}

// Per-channel lists: one item sets every channel, n items set the first n.
template <typename F>
bool ApplyChannelList(std::vector<ChannelSettings>* chans, const std::string& text, char sep,
                      F apply) {
    // Works on a copy so that an item failing halfway leaves every channel as it was. Split never
    // answers no items, so empty text is one empty item: for Names it empties every name, for the
    // number lists it fails. With 8 outputs, Types "18" sets all eight, "18,19" sets outputs 1 and
    // 2 and leaves 3 to 8, and nine items fail.
    std::vector<std::string> items = Split(text, sep);
    std::vector<ChannelSettings> copy = *chans;
    if (items.size() == 1) {
        for (ChannelSettings& c : copy)
            if (!apply(&c, items[0])) return false;
    } else {
        if (items.size() > copy.size()) return false;
        for (size_t i = 0; i < items.size(); ++i)
            if (!apply(&copy[i], items[i])) return false;
    }
    *chans = copy;
    return true;
}

// Accepts 0 to 1024 channels. Growing keeps the existing channels and gives each new one the
// prefix, its 1-based number and the last channel's type (Int32LSB when there were none);
// shrinking drops channels from the end. E.g. two Float32LSB outputs and "4" add "Out 3" and "Out
// 4" as Float32LSB.
bool ApplyCount(std::vector<ChannelSettings>* chans, const std::string& text, const char* prefix) {
    long n;
    if (!ParseLong(text, &n) || n < 0 || n > 1024) return false;
    ASIOSampleType type = chans->empty() ? ASIOSTInt32LSB : chans->back().type;
    size_t old = chans->size();
    chans->resize(static_cast<size_t>(n));
    for (size_t i = old; i < chans->size(); ++i) {
        (*chans)[i].name = prefix + std::to_string(i + 1);
        (*chans)[i].type = type;
    }
    return true;
}

bool IsChannelList(const std::string& what) {
    return what == "Names" || what == "Groups" || what == "Types" || what == "Active";
}

// Sets one field of every listed channel, with '|' between names, so that a name may hold a comma,
// and ',' between numbers; an unknown field answers false.
bool ApplyChannelSetting(std::vector<ChannelSettings>* chans, const std::string& what,
                         const std::string& text) {
    if (what == "Names")
        return ApplyChannelList(chans, text, '|', [](ChannelSettings* c, const std::string& t) {
            c->name = t;
            return true;
        });
    if (what == "Groups")
        return ApplyChannelList(chans, text, ',', [](ChannelSettings* c, const std::string& t) {
            return ParseLong(t, &c->group);
        });
    if (what == "Types")
        return ApplyChannelList(chans, text, ',', [](ChannelSettings* c, const std::string& t) {
            // ParseLong writes the type as a plain long, so any code passes, unsupported ones
            // included.
            return ParseLong(t, &c->type);
        });
    if (what == "Active")
        return ApplyChannelList(chans, text, ',', [](ChannelSettings* c, const std::string& t) {
            return ParseBool(t, &c->active);
        });
    return false;
}

// The answers and calls no sound driver should make (a block of its own).
void AppendMisbehaviourText(const DeviceSettings& s,
                            std::vector<std::pair<std::string, std::string>>* out) {
    // These five names are exactly the ones IsMisbehaviourSetting accepts and
    // ApplyMisbehaviourSetting reads back.
    out->emplace_back("OutputCountAnswer", std::to_string(s.outputCountAnswer));
    out->emplace_back("NullBufferChannel", std::to_string(s.nullBufferChannel));
    out->emplace_back("SwitchBeforeStart", s.switchBeforeStart ? "1" : "0");
    out->emplace_back("SwitchAfterStop", s.switchAfterStop ? "1" : "0");
    out->emplace_back("BadSwitchIndexes",
                      Join(s.badSwitchIndexes, ',', [](long v) { return std::to_string(v); }));
}

bool IsMisbehaviourSetting(const std::string& name) {
    return name == "OutputCountAnswer" || name == "NullBufferChannel" ||
           name == "SwitchBeforeStart" || name == "SwitchAfterStop" || name == "BadSwitchIndexes";
}

// Expects a name for which IsMisbehaviourSetting holds: a name other than the first four is taken
// as SwitchAfterStop.
bool ApplyMisbehaviourSetting(DeviceSettings* c, const std::string& name, const std::string& text) {
    if (name == "OutputCountAnswer") return ParseLong(text, &c->outputCountAnswer);
    if (name == "NullBufferChannel") return ParseLong(text, &c->nullBufferChannel);
    if (name == "SwitchBeforeStart") return ParseBool(text, &c->switchBeforeStart);
    if (name == "BadSwitchIndexes") return ParseLongList(text, LONG_MIN, &c->badSwitchIndexes);
    return ParseBool(text, &c->switchAfterStop);
}

// Closes the held handle when it leaves scope, so every early return below releases its keys.
struct Key {
    HKEY h = nullptr;
    ~Key() {
        if (h) RegCloseKey(h);
    }
};

// The size counts the terminating NUL of the REG_SZ data; a null name writes the key's default
// value.
long SetString(HKEY key, const char* name, const std::string& value) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1));
}

// Deletes the key's subtree and then the key; a not-found answer from either counts as success, so
// deleting a path that never existed is not an error, while other codes are passed on.
long DeleteTree(const std::string& path) {
    long rc = RegDeleteTreeA(HKEY_LOCAL_MACHINE, path.c_str());
    if (rc == ERROR_SUCCESS) rc = RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str());
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

void DeleteIfEmpty(const char* path) {
    // The inner scope closes the key before it is deleted; a key that cannot be opened or queried
    // is left alone.
    DWORD subkeys = 1, values = 1;
    {
        Key k;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &k.h) != ERROR_SUCCESS) return;
        if (RegQueryInfoKeyA(k.h, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                             nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return;
    }
    if (subkeys == 0 && values == 0) RegDeleteKeyA(HKEY_LOCAL_MACHINE, path);
}

}  // namespace

// Only the last byte varies, and the conversion takes n modulo 256: TestClsid(250) ends in FA, and
// 256 gives the same id as 0.
CLSID TestClsid(int n) {
    CLSID id = {0x686B1A0E, 0x6F73, 0x4BF9, {0xA2, 0xB6, 0x83, 0xE6, 0xBF, 0xA2, 0xD5, 0x00}};
    id.Data4[7] = static_cast<unsigned char>(n);
    return id;
}

// Names are the prefix followed by the 1-based number, e.g. "Out " and 3 give "Out 3"; group and
// active keep their defaults.
std::vector<ChannelSettings> NumberedChannels(int n, ASIOSampleType type, const char* prefix) {
    std::vector<ChannelSettings> chans(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        chans[static_cast<size_t>(i)].name = prefix + std::to_string(i + 1);
        chans[static_cast<size_t>(i)].type = type;
    }
    return chans;
}

DeviceSettings StereoPreset() {
    DeviceSettings s = PresetCommon();
    s.name = "Parvex Simulated Stereo";
    s.outputs = NumberedChannels(2, ASIOSTInt32LSB, "Out ");
    return s;
}

DeviceSettings EightChannelPreset() {
    DeviceSettings s = PresetCommon();
    s.name = "Parvex Simulated 8-Channel";
    s.inputs = NumberedChannels(2, ASIOSTFloat32LSB, "In ");
    s.outputs = NumberedChannels(8, ASIOSTFloat32LSB, "Out ");
    return s;
}

// Capital hex digits in registry form, 38 characters with the braces, the length ClsidFromText
// requires.
std::string ClsidToString(const CLSID& c) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned long>(c.Data1), c.Data2, c.Data3, c.Data4[0], c.Data4[1],
                  c.Data4[2], c.Data4[3], c.Data4[4], c.Data4[5], c.Data4[6], c.Data4[7]);
    return buf;
}

bool ClsidFromText(const std::string& text, CLSID* clsid) {
    if (text.size() != 38) return false;
    // Each char is widened on its own, which keeps ASCII text such as a class id string unchanged;
    // CLSIDFromString then parses it.
    std::wstring wide(text.begin(), text.end());
    return SUCCEEDED(CLSIDFromString(wide.c_str(), clsid));
}

// Every name written here is one ApplySetting reads, so the list round-trips through the registry;
// channels come as Inputs, InputNames, InputGroups, InputTypes, InputActive and the same with
// Output. LoadSettings applies the counts first itself.
std::vector<std::pair<std::string, std::string>> SettingsToText(const DeviceSettings& s) {
    auto longs = [](long v) { return std::to_string(v); };
    std::vector<std::pair<std::string, std::string>> out;
    out.emplace_back("Name", s.name);
    out.emplace_back("Version", longs(s.version));
    const std::pair<const char*, const std::vector<ChannelSettings>*> sides[] = {
        {"Input", &s.inputs}, {"Output", &s.outputs}};
    for (const auto& side : sides) {
        const auto& ch = *side.second;
        std::string p = side.first;
        out.emplace_back(p + "s", longs(static_cast<long>(ch.size())));
        out.emplace_back(p + "Names", Join(ch, '|', [](const ChannelSettings& c) { return c.name; }));
        out.emplace_back(p + "Groups",
                         Join(ch, ',', [](const ChannelSettings& c) { return std::to_string(c.group); }));
        out.emplace_back(p + "Types",
                         Join(ch, ',', [](const ChannelSettings& c) { return std::to_string(c.type); }));
        out.emplace_back(p + "Active",
                         Join(ch, ',', [](const ChannelSettings& c) { return c.active ? "1" : "0"; }));
    }
    out.emplace_back("MinSize", longs(s.minSize));
    out.emplace_back("MaxSize", longs(s.maxSize));
    out.emplace_back("PreferredSize", longs(s.preferredSize));
    out.emplace_back("Granularity", longs(s.granularity));
    // Each entry as rate=frames, e.g. "96000=1024,192000=2048", read back by ParsePairs with
    // ParseDouble keys.
    out.emplace_back("PreferredSizeByRate",
                     Join(s.preferredSizeByRate, ',', [](const std::pair<double, long>& p) {
                         return FormatDouble(p.first) + "=" + std::to_string(p.second);
                     }));
    out.emplace_back("SampleRate", FormatDouble(s.sampleRate));
    out.emplace_back("SupportedRates", Join(s.supportedRates, ',', FormatDouble));
    out.emplace_back("CanSampleRateRefusal", longs(s.canSampleRateRefusal));
    out.emplace_back("SetSampleRateError", longs(s.setSampleRateError));
    out.emplace_back("GetSampleRateError", longs(s.getSampleRateError));
    out.emplace_back("InitFails", s.initFails ? "1" : "0");
    out.emplace_back("ErrorText", s.errorText);
    out.emplace_back("CreateBuffersError", longs(s.createBuffersError));
    out.emplace_back("StartError", longs(s.startError));
    out.emplace_back("RefusedStarts", Join(s.refusedStarts, ',', longs));
    out.emplace_back("OutputReady", s.outputReadySupported ? "1" : "0");
    out.emplace_back("Fast", s.fast ? "1" : "0");
    out.emplace_back("SwitchInStart", s.switchInStart ? "1" : "0");
    out.emplace_back("SwitchLimit", longs(s.switchLimit));
    out.emplace_back("InputLatency", longs(s.inputLatency));
    out.emplace_back("OutputLatency", longs(s.outputLatency));
    AppendMisbehaviourText(s, &out);
    out.emplace_back("RecordPath", s.recordPath);
    out.emplace_back("RecordChannels", Join(s.recordChannels, ',', longs));
    out.emplace_back("RecordMaxFrames", std::to_string(s.recordMaxFrames));
    out.emplace_back("EventLogPath", s.eventLogPath);
    out.emplace_back("ResetFlood", s.resetFlood ? "1" : "0");
    out.emplace_back("ForeignMessages", s.foreignMessages ? "1" : "0");
    out.emplace_back("CreateBuffersMessages",
                     Join(s.createBuffersMessages, ',', [](const std::pair<long, long>& m) {
                         return std::to_string(m.first) + "=" + std::to_string(m.second);
                     }));
    out.emplace_back("MessageSelector", longs(s.messageSelector));
    out.emplace_back("MessageEvery", longs(s.messageEvery));
    out.emplace_back("MessageCount", longs(s.messageCount));
    return out;
}

// Every branch writes into the copy c, and *s is replaced only when the branch succeeded, so a
// failed value leaves all settings unchanged; an unknown name matches no branch and leaves ok
// false.
bool ApplySetting(DeviceSettings* s, const std::string& name, const std::string& text) {
    DeviceSettings c = *s;
    bool ok = false;
    if (name == "Name") {
        c.name = text;
        // An empty name is refused; RegisterDevice uses it as the key name under "software\asio".
        ok = !text.empty();
    } else if (name == "Version") {
        ok = ParseLong(text, &c.version);
    } else if (name == "Inputs") {
        ok = ApplyCount(&c.inputs, text, "In ");
    } else if (name == "Outputs") {
        ok = ApplyCount(&c.outputs, text, "Out ");
    } else if (name.compare(0, 5, "Input") == 0 && IsChannelList(name.substr(5))) {
        ok = ApplyChannelSetting(&c.inputs, name.substr(5), text);
    } else if (name.compare(0, 6, "Output") == 0 && IsChannelList(name.substr(6))) {
        ok = ApplyChannelSetting(&c.outputs, name.substr(6), text);
    } else if (name == "MinSize") {
        ok = ParseLong(text, &c.minSize);
    } else if (name == "MaxSize") {
        ok = ParseLong(text, &c.maxSize);
    } else if (name == "PreferredSize") {
        ok = ParseLong(text, &c.preferredSize);
    } else if (name == "Granularity") {
        ok = ParseLong(text, &c.granularity);
    } else if (name == "PreferredSizeByRate") {
        ok = ParsePairs(text, ParseDouble, &c.preferredSizeByRate);
    } else if (name == "SampleRate") {
        ok = ParseDouble(text, &c.sampleRate);
    } else if (name == "SupportedRates") {
        // One unreadable rate returns false at once, before *s is touched. Empty text clears the
        // list, which the header reads as every rate above 0.
        c.supportedRates.clear();
        ok = true;
        for (const std::string& item : SplitList(text)) {
            double rate;
            if (!ParseDouble(item, &rate)) return false;
            c.supportedRates.push_back(rate);
        }
    } else if (name == "CanSampleRateRefusal") {
        ok = ParseLong(text, &c.canSampleRateRefusal);
    } else if (name == "SetSampleRateError") {
        ok = ParseLong(text, &c.setSampleRateError);
    } else if (name == "GetSampleRateError") {
        ok = ParseLong(text, &c.getSampleRateError);
    } else if (name == "InitFails") {
        ok = ParseBool(text, &c.initFails);
    } else if (name == "ErrorText") {
        c.errorText = text;
        ok = true;
    } else if (name == "CreateBuffersError") {
        ok = ParseLong(text, &c.createBuffersError);
    } else if (name == "StartError") {
        ok = ParseLong(text, &c.startError);
    } else if (name == "RefusedStarts") {
        ok = ParseLongList(text, 1, &c.refusedStarts);
    } else if (name == "OutputReady") {
        ok = ParseBool(text, &c.outputReadySupported);
    } else if (name == "Fast") {
        ok = ParseBool(text, &c.fast);
    } else if (name == "SwitchInStart") {
        ok = ParseBool(text, &c.switchInStart);
    } else if (name == "SwitchLimit") {
        ok = ParseLong(text, &c.switchLimit);
    } else if (name == "InputLatency") {
        ok = ParseLong(text, &c.inputLatency);
    } else if (name == "OutputLatency") {
        ok = ParseLong(text, &c.outputLatency);
    } else if (IsMisbehaviourSetting(name)) {
        ok = ApplyMisbehaviourSetting(&c, name, text);
    } else if (name == "RecordPath") {
        c.recordPath = text;
        ok = true;
    } else if (name == "RecordChannels") {
        ok = ParseLongList(text, 0, &c.recordChannels);
    } else if (name == "RecordMaxFrames") {
        // Decimal only, unlike ParseLong, with the same empty and trailing-text checks.
        char* end = nullptr;
        unsigned long long v = std::strtoull(text.c_str(), &end, 10);
        ok = !text.empty() && *end == '\0';
        c.recordMaxFrames = v;
    } else if (name == "EventLogPath") {
        c.eventLogPath = text;
        ok = true;
    } else if (name == "ResetFlood") {
        ok = ParseBool(text, &c.resetFlood);
    } else if (name == "ForeignMessages") {
        ok = ParseBool(text, &c.foreignMessages);
    } else if (name == "CreateBuffersMessages") {
        ok = ParsePairs(text, ParseLong, &c.createBuffersMessages);
    } else if (name == "MessageSelector") {
        ok = ParseLong(text, &c.messageSelector);
    } else if (name == "MessageEvery") {
        // A negative period is refused, and -1, without end, is the only negative count accepted.
        ok = ParseLong(text, &c.messageEvery) && c.messageEvery >= 0;
    } else if (name == "MessageCount") {
        ok = ParseLong(text, &c.messageCount) && c.messageCount >= -1;
    }
    if (ok) *s = c;
    return ok;
}

// Writes three keys in turn, each in a scope of its own so its handles close before the next; the
// first failing call's Win32 code is answered at once, and keys written before it stay.
long RegisterDevice(const CLSID& clsid, const DeviceSettings& s, const std::string& dllPath) {
    const std::string id = ClsidToString(clsid);
    long rc;
    {
        Key k;
        rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string(kAsioKey) + "\\" + s.name).c_str(), 0,
                             nullptr, 0, KEY_ALL_ACCESS, nullptr, &k.h, nullptr);
        if (rc != ERROR_SUCCESS) return rc;
        if ((rc = SetString(k.h, "clsid", id)) != ERROR_SUCCESS) return rc;
        if ((rc = SetString(k.h, "description", s.name)) != ERROR_SUCCESS) return rc;
    }
    {
        Key k;
        rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, (kClassesKey + id).c_str(), 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &k.h, nullptr);
        if (rc != ERROR_SUCCESS) return rc;
        if ((rc = SetString(k.h, nullptr, s.name)) != ERROR_SUCCESS) return rc;
        Key server;
        rc = RegCreateKeyExA(k.h, "InprocServer32", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &server.h, nullptr);
        if (rc != ERROR_SUCCESS) return rc;
        if ((rc = SetString(server.h, nullptr, dllPath)) != ERROR_SUCCESS) return rc;
        if ((rc = SetString(server.h, "ThreadingModel", "Apartment")) != ERROR_SUCCESS) return rc;
    }
    const std::string settingsPath = kSettingsKey + id;
    // The settings key is deleted first so that values of an earlier registration, which
    // LoadSettings would still read, do not survive.
    if ((rc = DeleteTree(settingsPath)) != ERROR_SUCCESS) return rc;
    Key k;
    rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, settingsPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                         nullptr, &k.h, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    for (const auto& nv : SettingsToText(s))
        if ((rc = SetString(k.h, nv.first.c_str(), nv.second)) != ERROR_SUCCESS) return rc;
    return ERROR_SUCCESS;
}

// Every "software\asio" subkey whose clsid value names this class id, compared case-insensitively,
// is removed, so a device registered under several names loses all of them. All deletions are
// tried; the answer is the last failing code, or 0.
long UnregisterDevice(const CLSID& clsid) {
    const std::string id = ClsidToString(clsid);
    long rc = ERROR_SUCCESS;
    // Names are collected first and deleted only after the enumeration's handle closes, since
    // removing subkeys during RegEnumKeyA would shift the indexes it walks.
    std::vector<std::string> names;
    {
        Key asio;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAsioKey, 0, KEY_READ, &asio.h) == ERROR_SUCCESS) {
            char name[256];
            for (DWORD i = 0; RegEnumKeyA(asio.h, i, name, sizeof name) == ERROR_SUCCESS; ++i) {
                char value[128] = {};
                // One byte is held back so the zero-filled buffer still ends in a terminator if
                // the stored value has none.
                DWORD size = sizeof value - 1;
                Key sub;
                if (RegOpenKeyExA(asio.h, name, 0, KEY_READ, &sub.h) == ERROR_SUCCESS &&
                    RegQueryValueExA(sub.h, "clsid", nullptr, nullptr,
                                     reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
                    _stricmp(value, id.c_str()) == 0)
                    names.push_back(name);
            }
        }
    }
    for (const std::string& name : names) {
        long r = DeleteTree(std::string(kAsioKey) + "\\" + name);
        if (r != ERROR_SUCCESS) rc = r;
    }
    long r = DeleteTree(kClassesKey + id);
    if (r != ERROR_SUCCESS) rc = r;
    r = DeleteTree(kSettingsKey + id);
    if (r != ERROR_SUCCESS) rc = r;
    // Leave a prefix without drivers as it was: no empty parent keys.
    DeleteIfEmpty(kAsioKey);
    DeleteIfEmpty("SOFTWARE\\ParvexSim\\Devices");
    DeleteIfEmpty("SOFTWARE\\ParvexSim");
    return rc;
}

// Starts from default settings, not from *s: a value missing, not REG_SZ or unreadable keeps its
// default, since ApplySetting's answer is ignored here.
bool LoadSettings(const CLSID& clsid, DeviceSettings* s) {
    Key k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kSettingsKey + ClsidToString(clsid)).c_str(), 0,
                      KEY_READ, &k.h) != ERROR_SUCCESS)
        return false;
    std::vector<std::pair<std::string, std::string>> values;
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD nameLen = sizeof name;
        DWORD type = 0, size = 0;
        // This first call passes no data buffer and only measures the value; the second reads it
        // into a buffer sized from that.
        if (RegEnumValueA(k.h, i, name, &nameLen, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            break;
        if (type != REG_SZ) continue;
        // One byte more than measured, zero-filled, so the text is terminated even when the stored
        // data lacks a NUL; the resize below then drops the terminator and anything after it.
        std::string data(size + 1, '\0');
        nameLen = sizeof name;
        DWORD got = size;
        if (RegEnumValueA(k.h, i, name, &nameLen, nullptr, &type,
                          reinterpret_cast<BYTE*>(&data[0]), &got) != ERROR_SUCCESS)
            continue;
        data.resize(std::strlen(data.c_str()));
        values.emplace_back(name, data);
    }
    // Channel counts first: the per-channel lists apply to the channels they make.
    DeviceSettings loaded;
    // Applied after them, "OutputNames" = "A|B|C" on the defaults' empty outputs would fail with
    // three items for no channels.
    for (const auto& nv : values)
        if (nv.first == "Inputs" || nv.first == "Outputs") ApplySetting(&loaded, nv.first, nv.second);
    for (const auto& nv : values)
        if (nv.first != "Inputs" && nv.first != "Outputs") ApplySetting(&loaded, nv.first, nv.second);
    *s = loaded;
    return true;
}

// An absolute Unix path becomes a Z: path with backslashes, e.g. "/build/ParvexSimAsio.dll" gives
// "Z:\build\ParvexSimAsio.dll"; any other text, empty included, is answered unchanged.
std::string BuiltDllPath() {
    std::string unix = PARVEX_SIMASIO_DLL;
    if (unix.empty() || unix[0] != '/') return unix;
    std::string win = "Z:" + unix;
    for (char& ch : win)
        if (ch == '/') ch = '\\';
    return win;
}

// E.g. in process 1234 an installed device polls "ParvexSimReset{...}.1234", so devices of one
// class id installed in different processes poll different events.
std::string ResetEventName(const CLSID& clsid, bool thisProcessOnly) {
    std::string name = "ParvexSimReset" + ClsidToString(clsid);
    if (thisProcessOnly) name += "." + std::to_string(GetCurrentProcessId());
    return name;
}

// The per-process name is tried first, so a device installed in this process wins over one loaded
// from the registry; EVENT_MODIFY_STATE is all SetEvent needs. False when neither event can be
// opened or SetEvent fails.
bool RequestReset(const CLSID& clsid) {
    HANDLE h = OpenEventA(EVENT_MODIFY_STATE, FALSE, ResetEventName(clsid, true).c_str());
    if (!h) h = OpenEventA(EVENT_MODIFY_STATE, FALSE, ResetEventName(clsid, false).c_str());
    if (!h) return false;
    BOOL ok = SetEvent(h);
    CloseHandle(h);
    return ok != FALSE;
}

}  // namespace parvexsim
