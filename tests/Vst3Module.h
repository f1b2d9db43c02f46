/*
 * Opens the built VST3 binary with dlopen and calls its entry points as a Linux host does, and
 * wraps the interfaces it returns in Ref, which releases one reference when it goes out of scope.
 * Module holds the library and its factory. Instance creates a component and a controller from
 * that factory, initialises them and connects them to each other. getState and setState move the
 * component's state through memory streams. ModuleTest opens a fresh Module for each test and
 * stops in SetUp when loading, ModuleEntry or the factory failed; the remaining helpers build
 * expected class IDs, compare TUIDs as bytes, convert UTF-16 text and hash parameter identifiers.
 */
#pragma once

// The built VST3 module opened the way a host opens it, and small helpers to read its raw
// interfaces.
#include <juce_core/juce_core.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <pluginterfaces/vst/vstspeaker.h>
#include <public.sdk/source/common/memorystream.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cmath>
#include <csignal>
#include <utility>
#include <vector>

namespace ossel::test
{
using namespace Steinberg;

// Owns exactly one reference. Adopting a raw pointer takes over a reference the caller already
// holds and does not add one. Copying is deleted so that no two Refs release the same reference.
template <typename Interface> struct Ref
{
    Interface* ptr = nullptr;
    Ref() = default;
    explicit Ref (Interface* p)
        : ptr (p)
    {
    }
    Ref (const Ref&) = delete;
    Ref (Ref&& other) noexcept
        : ptr (std::exchange (other.ptr, nullptr))
    {
    }
    // Swapping hands the previously held pointer to other, which releases it when it is destroyed.
    Ref& operator= (Ref&& other) noexcept
    {
        std::swap (ptr, other.ptr);
        return *this;
    }
    ~Ref()
    {
        if (ptr != nullptr)
            ptr->release();
    }
    Interface* operator->() const { return ptr; }
    explicit operator bool() const { return ptr != nullptr; }

    // On success queryInterface adds a reference, which the returned Ref then owns. An empty Ref
    // or a failed query gives an empty Ref.
    template <typename Other> Ref<Other> query() const
    {
        void* result = nullptr;
        if (ptr == nullptr || ptr->queryInterface (Other::iid, &result) != kResultOk)
            return {};
        return Ref<Other> (static_cast<Other*> (result));
    }
};

// The module, opened as a Linux VST3 host opens it: dlopen, ModuleEntry, GetPluginFactory.
class Module
{
public:
    Module()
    {
        // As DAWs do: a write to a closed pipe or socket is an error, not the end of the host.
        // (Once in many runs the module's message queue was written to after its exit had closed
        // it, and SIGPIPE ended the test.)
        std::signal (SIGPIPE, SIG_IGN);
        // RTLD_NOW resolves every symbol at load time, so a missing symbol fails here, with
        // dlerror set, rather than at a later call. RTLD_LOCAL keeps the module's symbols out of
        // the global namespace.
        handle = dlopen (OSSEL_BINARY, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        using Entry = bool (*) (void*);
        // entered stays false when ModuleEntry is absent, and SetUp reports that.
        if (auto entry = reinterpret_cast<Entry> (dlsym (handle, "ModuleEntry")); entry != nullptr)
            entered = entry (handle);
        if (auto get = reinterpret_cast<IPluginFactory* (*)()> (dlsym (handle, "GetPluginFactory")))
            factory.ptr = get();
    }
    // The factory is released and nulled before ModuleExit and dlclose, because its code lives in
    // the library. Member destructors run after this body, so a pointer left set would be released
    // a second time after the library is gone.
    ~Module()
    {
        if (factory.ptr != nullptr)
            factory.ptr->release();
        factory.ptr = nullptr;
        if (handle != nullptr)
        {
            if (auto exit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
                exit();
            dlclose (handle);
        }
    }

    void* handle = nullptr;
    bool entered = false;
    Ref<IPluginFactory> factory;
};

// Four 32-bit words, each most significant byte first; a four-character code is its characters.
inline std::array<uint8, 16> classId (uint32 first, uint32 second, const char* manufacturer,
                                      const char* plugin)
{
    // Example: first = 0x01020304 puts the bytes 01 02 03 04 at the start. Each string supplies
    // its first four characters, so each must hold at least four.
    std::array<uint8, 16> id{};
    for (size_t i = 0; i < 4; ++i)
    {
        id[i] = static_cast<uint8> (first >> (24 - 8 * i));
        id[4 + i] = static_cast<uint8> (second >> (24 - 8 * i));
        id[8 + i] = static_cast<uint8> (manufacturer[i]);
        id[12 + i] = static_cast<uint8> (plugin[i]);
    }
    return id;
}

// Copies a TUID into an array so that two IDs can be compared with ==.
inline std::array<uint8, 16> bytesOf (const TUID id)
{
    std::array<uint8, 16> bytes{};
    std::memcpy (bytes.data(), id, 16);
    return bytes;
}

inline juce::String text (const Vst::TChar* s)
{
    return juce::String (
        juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (s)));
}

// True when every byte from the text's terminator up to size is zero.
inline bool zeroAfterText (const char* field, size_t size)
{
    const auto length = std::strlen (field);
    for (auto i = length; i < size; ++i)
        if (field[i] != 0)
            return false;
    return true;
}

// Example: "AB" gives 65 * 31 + 66 = 2081. The mask clears the top bit, so the result is never
// above 0x7FFFFFFF.
inline Vst::ParamID hashOf (const char* id)
{
    uint32 hash = 0;
    for (auto* c = id; *c != 0; ++c)
        hash = hash * 31u + static_cast<uint32> (*c);
    return hash & 0x7FFFFFFFu;
}

inline const auto componentId = classId (0xABCDEF01, 0x9182FAEB, "Tbrn", "Ossl");
inline const auto controllerId = classId (0xABCDEF01, 0x1234ABCD, "Tbrn", "Ossl");
inline const auto compatibilityId = classId (0xABCDEF01, 0xC0DEF00D, "Tbrn", "Ossl");

// A component and a controller, created and connected as a host does.
struct Instance
{
    // Both calls reuse object. If either creation fails, the rest of the setup is skipped, and the
    // destructor copes with that because each of its steps checks its own Ref.
    explicit Instance (IPluginFactory& factory)
    {
        void* object = nullptr;
        if (factory.createInstance (reinterpret_cast<const char*> (componentId.data()),
                                    Vst::IComponent::iid, &object)
            == kResultOk)
            component.ptr = static_cast<Vst::IComponent*> (object);
        if (factory.createInstance (reinterpret_cast<const char*> (controllerId.data()),
                                    Vst::IEditController::iid, &object)
            == kResultOk)
            controller.ptr = static_cast<Vst::IEditController*> (object);
        if (! component || ! controller)
            return;
        // Both objects are initialised with no host context. They are then connected in both
        // directions, so messages can travel either way.
        component->initialize (nullptr);
        controller->initialize (nullptr);
        componentConnection = component.query<Vst::IConnectionPoint>();
        controllerConnection = controller.query<Vst::IConnectionPoint>();
        componentConnection->connect (controllerConnection.ptr);
        controllerConnection->connect (componentConnection.ptr);
        // processor stays empty if the component does not offer IAudioProcessor.
        processor = component.query<Vst::IAudioProcessor>();
    }
    // Setup is undone in reverse: the connections are cut first, then the controller is terminated
    // before the component. Afterwards the member Refs release in reverse declaration order,
    // processor first and component last.
    ~Instance()
    {
        if (componentConnection)
        {
            componentConnection->disconnect (controllerConnection.ptr);
            controllerConnection->disconnect (componentConnection.ptr);
        }
        if (controller)
            controller->terminate();
        if (component)
            component->terminate();
    }

    Ref<Vst::IComponent> component;
    Ref<Vst::IEditController> controller;
    Ref<Vst::IConnectionPoint> componentConnection, controllerConnection;
    Ref<Vst::IAudioProcessor> processor;
};

using Bytes = std::vector<std::uint8_t>;

// The component's state as a host saves it.
inline Bytes getState (Instance& instance)
{
    MemoryStream stream;
    // EXPECT_EQ does not end the function, so after a failure whatever the stream holds is still
    // returned.
    EXPECT_EQ (instance.component->getState (&stream), kResultOk);
    const auto* data = reinterpret_cast<const std::uint8_t*> (stream.getData());
    return { data, data + stream.getSize() };
}

// As hosts do: the component restores, then the controller is handed the same state.
inline tresult setState (Instance& instance, Bytes bytes)
{
    MemoryStream stream (bytes.data(), static_cast<TSize> (bytes.size()));
    const auto result = instance.component->setState (&stream);
    // The component's read moved the stream position, so without this rewind the controller would
    // read from the end. The controller's result is ignored; only the component's is returned.
    stream.seek (0, IBStream::kIBSeekSet, nullptr);
    instance.controller->setComponentState (&stream);
    return result;
}

class ModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp ends the test before its body runs. dlerror supplies the loader's
        // reason when dlopen failed.
        ASSERT_NE (module.handle, nullptr) << dlerror();
        ASSERT_TRUE (module.entered);
        ASSERT_TRUE (module.factory);
    }

    Module module;
};
} // namespace ossel::test
