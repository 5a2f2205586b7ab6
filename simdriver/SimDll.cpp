// The COM server: what a host reaches through the class key's InprocServer32.
// Every class id with settings under HKLM\SOFTWARE\ParvexSim\Devices is
// served; DllRegisterServer registers the two presets with this DLL's path.
#include <olectl.h>

#include "SimDevice.h"

namespace {

// Set by DllMain on attach, so that ModulePath names this DLL's own file; a null module handle
// would make GetModuleFileNameA name the process's executable instead.
HMODULE g_module = nullptr;

std::string ModulePath() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(g_module, path, MAX_PATH);
    return path;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

// The factory arrives holding one reference; QueryInterface adds the caller's and the Release
// below drops this function's, so on success the caller owns the only one. A class id without a
// device yields CLASS_E_CLASSNOTAVAILABLE with *ppv left null.
extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    IClassFactory* factory = parvexsim::NewClassFactory(clsid);
    if (!factory) return CLASS_E_CLASSNOTAVAILABLE;
    HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    return parvexsim::LiveComObjects() == 0 ? S_OK : S_FALSE;
}

// Both presets point their InprocServer32 at this DLL's path; the || stops at the first failure,
// so a failed stereo registration leaves the eight-channel one unwritten.
extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
    const std::string path = ModulePath();
    if (parvexsim::RegisterDevice(parvexsim::kStereoClsid, parvexsim::StereoPreset(), path) != 0 ||
        parvexsim::RegisterDevice(parvexsim::kEightChannelClsid, parvexsim::EightChannelPreset(),
                                  path) != 0)
        return SELFREG_E_CLASS;
    return S_OK;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
    long a = parvexsim::UnregisterDevice(parvexsim::kStereoClsid);
    long b = parvexsim::UnregisterDevice(parvexsim::kEightChannelClsid);
    return a == 0 && b == 0 ? S_OK : SELFREG_E_CLASS;
}
