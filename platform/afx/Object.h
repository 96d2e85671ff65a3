#pragma once
// The root of the framework's classes and their runtime-class records. A record names its class,
// points at its base's record and, for a class declared DYNCREATE, carries a factory, which is how
// a document template makes the document, frame and view of its classes without knowing them.
//
//   // LumastraView.h                         // LumastraView.cpp
//   class CLumastraView : public CView {      IMPLEMENT_DYNCREATE(CLumastraView, CView)
//     DECLARE_DYNCREATE(CLumastraView)
//     ...
//   };
//   CObject* view = RUNTIME_CLASS(CLumastraView)->CreateObject();

#include "platform/win/Types.h"

class CObject;

struct CRuntimeClass {
  LPCSTR m_lpszClassName;
  int m_nObjectSize;
  CObject* (*m_pfnCreateObject)();  // null: the class cannot be created at run time
  const CRuntimeClass* m_pBaseClass;

  // A new object of the class, owned by the caller; null for a class without a factory.
  CObject* CreateObject() const;
  BOOL IsDerivedFrom(const CRuntimeClass* base) const;
  // The record of a DYNCREATE class by its name, among those linked into the program.
  static const CRuntimeClass* FromName(LPCSTR className);
};

namespace platform {
// Registers a record for FromName; done by IMPLEMENT_DYNCREATE at static initialisation.
struct RuntimeClassRegistration {
  explicit RuntimeClassRegistration(const CRuntimeClass* record);
};
}  // namespace platform

class CObject {
 public:
  virtual ~CObject() = default;
  virtual const CRuntimeClass* GetRuntimeClass() const;
  BOOL IsKindOf(const CRuntimeClass* cls) const;

  static const CRuntimeClass classCObject;

 protected:
  CObject() = default;
  CObject(const CObject&) = default;
  CObject& operator=(const CObject&) = default;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name)             \
 public:                                        \
  static const CRuntimeClass class##class_name; \
  const CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name) \
  DECLARE_DYNAMIC(class_name)         \
  static CObject* CreateObject();

#define IMPLEMENT_RUNTIMECLASS_(class_name, base_class_name, factory)                            \
  const CRuntimeClass class_name::class##class_name {                                            \
#class_name, static_cast < int>(sizeof(class_name)), factory, RUNTIME_CLASS(base_class_name) \
  };                                                                                             \
  const CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
  IMPLEMENT_RUNTIMECLASS_(class_name, base_class_name, nullptr)

// The factory hands out a bare pointer on purpose: the framework's ownership rules decide who
// deletes a created window or document (a view deletes itself when its window goes).
#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                                         \
  CObject* class_name::CreateObject() { return new class_name; }                                 \
  IMPLEMENT_RUNTIMECLASS_(class_name, base_class_name, &class_name::CreateObject)                \
  namespace {                                                                                    \
  const platform::RuntimeClassRegistration registration_##class_name{RUNTIME_CLASS(class_name)}; \
  }
