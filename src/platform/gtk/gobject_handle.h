#pragma once

// Ownership of GObjects, signal connections and GErrors, so every reference
// and handler is released on every path.

#include <glib-object.h>

#include <string>
#include <utility>

namespace quorvel::gtk {

template <class T>
class GObjectHandle {
 public:
  GObjectHandle() = default;
  // Takes over one reference the caller owns (a floating one is sunk).
  static GObjectHandle adopt(T* object) {
    GObjectHandle handle;
    handle.object_ = object;
    if (object && g_object_is_floating(object)) g_object_ref_sink(object);
    return handle;
  }
  static GObjectHandle retain(T* object) {
    GObjectHandle handle;
    handle.object_ = object ? static_cast<T*>(g_object_ref(object)) : nullptr;
    return handle;
  }
  GObjectHandle(const GObjectHandle& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  GObjectHandle(GObjectHandle&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectHandle& operator=(GObjectHandle other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectHandle() { reset(); }

  void reset() {
    if (auto* object = std::exchange(object_, nullptr)) g_object_unref(object);
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// A signal connection to a C++ callable, disconnected when the handle dies.
// The callable is owned by the connection, so it lives exactly as long.
class SignalHandle {
 public:
  SignalHandle() = default;
  SignalHandle(gpointer instance, gulong id) : instance_(instance), id_(id) {
    g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
  }
  SignalHandle(const SignalHandle&) = delete;
  SignalHandle& operator=(const SignalHandle&) = delete;
  SignalHandle(SignalHandle&& other) noexcept
      : instance_(std::exchange(other.instance_, nullptr)), id_(std::exchange(other.id_, 0)) {
    if (instance_) {
      g_object_remove_weak_pointer(G_OBJECT(instance_), &other.instance_);
      g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
    }
  }
  SignalHandle& operator=(SignalHandle&& other) noexcept {
    if (this == &other) return *this;
    disconnect();
    instance_ = std::exchange(other.instance_, nullptr);
    id_ = std::exchange(other.id_, 0);
    if (instance_) {
      g_object_remove_weak_pointer(G_OBJECT(instance_), &other.instance_);
      g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
    }
    return *this;
  }
  ~SignalHandle() { disconnect(); }

  void disconnect() {
    if (instance_) {
      if (id_ != 0) g_signal_handler_disconnect(instance_, id_);
      g_object_remove_weak_pointer(G_OBJECT(instance_), &instance_);
    }
    instance_ = nullptr;
    id_ = 0;
  }

 private:
  gpointer instance_ = nullptr;
  gulong id_ = 0;
};

// Connects `callback` (a C function pointer taking `Data*` last) with `data`
// owned by the connection: `data` is deleted when the handler is disconnected.
template <class Data, class Callback>
SignalHandle connect_signal(gpointer instance, const char* signal, Callback callback, Data* data) {
  const gulong id = g_signal_connect_data(
      instance, signal, G_CALLBACK(callback), data, [](gpointer owned, GClosure*) { delete static_cast<Data*>(owned); },
      GConnectFlags(0));
  return SignalHandle(instance, id);
}

// The message of a GError, which is freed.
inline std::string take_error(GError* error, const char* fallback = "unknown error") {
  if (!error) return fallback;
  std::string message = error->message ? error->message : fallback;
  g_error_free(error);
  return message;
}

}  // namespace quorvel::gtk
