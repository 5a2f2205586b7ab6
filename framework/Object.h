// Run-time class information and message maps, on which every other class
// of the library builds.
#pragma once

#include <windows.h>

#include <type_traits>

class CObject;

// What GetRuntimeClass answers: a name and the base class, enough for
// IsKindOf. Objects are never created or serialised by name.
struct CRuntimeClass {
  const char* m_lpszClassName;
  int m_nObjectSize;
  const CRuntimeClass* m_pBaseClass;

  bool IsDerivedFrom(const CRuntimeClass* pBase) const;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name)                \
 public:                                           \
  static const CRuntimeClass class##class_name;    \
  const CRuntimeClass* GetRuntimeClass() const override;

#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                          \
  const CRuntimeClass class_name::class##class_name = {                         \
      #class_name, static_cast<int>(sizeof(class_name)),                        \
      RUNTIME_CLASS(base_class_name)};                                          \
  const CRuntimeClass* class_name::GetRuntimeClass() const {                    \
    return RUNTIME_CLASS(class_name);                                           \
  }

class CObject {
 public:
  static const CRuntimeClass classCObject;
  virtual const CRuntimeClass* GetRuntimeClass() const;
  virtual ~CObject() = default;
  bool IsKindOf(const CRuntimeClass* pClass) const;

 protected:
  CObject() = default;
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;
};

class CCmdTarget;

// A message map is a static table of entries per class, chained to the
// table of its base class. An entry matches a window message; for
// WM_COMMAND it also matches the notification code and the control id.
// `call` is a small generated function that unpacks wParam and lParam and
// calls the handler member function on the object.
using AFX_THUNK = LRESULT (*)(CCmdTarget* target, UINT message, WPARAM wParam,
                              LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;
  UINT nCode;  // notification code, WM_COMMAND only
  UINT nID;    // control or command id, WM_COMMAND only
  AFX_THUNK call;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;  // ends with an entry whose call is null
};

// Searches the map and then its base maps; null when no entry matches.
const AFX_MSGMAP_ENTRY* AfxFindMessageEntry(const AFX_MSGMAP* pMap,
                                            UINT nMessage, UINT nCode,
                                            UINT nID);

class CCmdTarget : public CObject {
  DECLARE_DYNAMIC(CCmdTarget)
 public:
  virtual const AFX_MSGMAP* GetMessageMap() const;

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
};

#define DECLARE_MESSAGE_MAP()                 \
 protected:                                   \
  static const AFX_MSGMAP* GetThisMessageMap(); \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                           \
  const AFX_MSGMAP* theClass::GetMessageMap() const {                    \
    return GetThisMessageMap();                                          \
  }                                                                      \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                      \
    using ThisClass [[maybe_unused]] = theClass;                         \
    using TheBaseClass = baseClass;                                      \
    static const AFX_MSGMAP_ENTRY entries[] = {

#define END_MESSAGE_MAP()                                                \
  {0, 0, 0, nullptr}};                                                   \
  static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap,       \
                                 &entries[0]};                           \
  return &map;                                                           \
  }

namespace afx {

// The class that declares a member function pointer type.
template <class M>
struct MemberOf;
template <class C, class R, class... A>
struct MemberOf<R (C::*)(A...)> {
  using type = C;
};
template <auto F>
using OwnerOf = typename MemberOf<decltype(F)>::type;

// Each handler signature gets one calling function. The target is the
// object whose map held the entry, so the cast down is always valid.
template <auto F>
LRESULT CallVoid(CCmdTarget* t, UINT, WPARAM, LPARAM) {
  (static_cast<OwnerOf<F>*>(t)->*F)();
  return 0;
}

template <auto F>
LRESULT CallSysCommand(CCmdTarget* t, UINT, WPARAM wParam, LPARAM lParam) {
  (static_cast<OwnerOf<F>*>(t)->*F)(static_cast<UINT>(wParam), lParam);
  return 0;
}

template <auto F>
LRESULT CallQueryDragIcon(CCmdTarget* t, UINT, WPARAM, LPARAM) {
  return reinterpret_cast<LRESULT>((static_cast<OwnerOf<F>*>(t)->*F)());
}

template <auto F>
LRESULT CallMessage(CCmdTarget* t, UINT, WPARAM wParam, LPARAM lParam) {
  return (static_cast<OwnerOf<F>*>(t)->*F)(wParam, lParam);
}

// Defined in Wnd.h, where CDC and CWnd are complete.
template <auto F>
LRESULT CallCtlColor(CCmdTarget* t, UINT message, WPARAM wParam,
                     LPARAM lParam);

}  // namespace afx

// The old single control-colour message; every WM_CTLCOLORxxx message is
// looked up under this one, with the kind (CTLCOLOR_EDIT, ...) passed on.
#define WM_CTLCOLOR 0x0019

#define ON_WM_PAINT() {WM_PAINT, 0, 0, &afx::CallVoid<&ThisClass::OnPaint>},
#define ON_WM_DESTROY() \
  {WM_DESTROY, 0, 0, &afx::CallVoid<&ThisClass::OnDestroy>},
#define ON_WM_SYSCOMMAND() \
  {WM_SYSCOMMAND, 0, 0, &afx::CallSysCommand<&ThisClass::OnSysCommand>},
#define ON_WM_QUERYDRAGICON() \
  {WM_QUERYDRAGICON, 0, 0, &afx::CallQueryDragIcon<&ThisClass::OnQueryDragIcon>},
#define ON_WM_CTLCOLOR() \
  {WM_CTLCOLOR, 0, 0, &afx::CallCtlColor<&ThisClass::OnCtlColor>},
#define ON_MESSAGE(message, memberFxn) \
  {message, 0, 0, &afx::CallMessage<memberFxn>},
#define ON_CONTROL(code, id, memberFxn) \
  {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), &afx::CallVoid<memberFxn>},
#define ON_COMMAND(id, memberFxn) ON_CONTROL(0, id, memberFxn)
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_CBN_DBLCLK(id, memberFxn) ON_CONTROL(CBN_DBLCLK, id, memberFxn)
#define ON_LBN_SELCHANGE(id, memberFxn) ON_CONTROL(LBN_SELCHANGE, id, memberFxn)
#define ON_LBN_DBLCLK(id, memberFxn) ON_CONTROL(LBN_DBLCLK, id, memberFxn)
