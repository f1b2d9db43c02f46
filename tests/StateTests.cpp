/*
 * Tests how the plugin processor saves and restores its state as a binary value tree: the exact
 * bytes of a fresh save, how stored values are applied (clamped, snapped, NaN treated as absent),
 * how unknown content is kept and written back, how damaged or hostile input loads within time and
 * memory bounds, and how saved files of earlier releases reload and save unchanged. The
 * anonymous-namespace helpers build expected streams with StateBytes, move bytes through
 * getStateInformation and setStateInformation, and read parameters back in their real ranges. Each
 * test builds its own processors. The bounded reader ossel::readStateTree is also compared
 * directly against juce::ValueTree::readFromData.
 */
#include "AllocationWatch.h"
#include "JuceEnvironment.h"
#include "PluginProcessor.h"
#include "SavedStates.h"
#include "StateBytes.h"
#include "StateReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <map>
#include <string>

namespace
{
using Values = std::map<juce::String, float>;
// Default real-range values of the five parameters; tests that feed broken input expect the
// processor to end up with exactly these.
const Values defaults{
    { "TIME", 50 }, { "DAMPING", 50 }, { "SPACE", 50 }, { "MIX", 50 }, { "LOOP", 0 }
};

// Builds a root of the given type with no properties and one PARAM child per entry; because Values
// is a std::map, children come out ordered by ID, the same order freshState uses.
StateBytes stateWith (const Values& values, const char* rootType = "Parameters")
{
    StateBytes bytes;
    // The child count must equal values.size(), or the stream would promise children it never
    // delivers.
    bytes.name (rootType).count (0).count (static_cast<long long> (values.size()));
    for (const auto& [id, value] : values)
        bytes.param (id.toRawUTF8(), value);
    return bytes;
}

// Copies whatever getStateInformation left in a fresh block, so the result can be compared with
// StateBytes output by value.
std::vector<std::uint8_t> save (PluginProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto* begin = static_cast<const std::uint8_t*> (block.getData());
    return { begin, begin + block.getSize() };
}

void restore (PluginProcessor& processor, const std::vector<std::uint8_t>& bytes)
{
    // The size is narrowed to int because that is what setStateInformation takes; test inputs stay
    // far below that limit.
    processor.setStateInformation (bytes.data(), static_cast<int> (bytes.size()));
}

Values valuesOf (PluginProcessor& processor)
{
    Values values;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            values[ranged->getParameterID()] = ranged->convertFrom0to1 (ranged->getValue());
    return values;
}

void expectValues (PluginProcessor& processor, const Values& expected)
{
    // Only the IDs in expected are checked; at() throws if an expected ID has no parameter.
    const auto actual = valuesOf (processor);
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (actual.at (id), value, 1.0e-4f) << id;
}

// An action that succeeds both ways, used only to put one entry on the undo stack.
struct NothingAction : juce::UndoableAction
{
    bool perform() override { return true; }
    bool undo() override { return true; }
};

void makeUndoHistory (PluginProcessor& processor)
{
    // A new transaction makes the action its own undoable step, so canUndo is true afterwards.
    processor.undoManager.beginNewTransaction();
    processor.undoManager.perform (new NothingAction());
    // On failure this returns from the helper only; the calling test carries on.
    ASSERT_TRUE (processor.undoManager.canUndo());
}
} // namespace

TEST (State, FreshSaveIsTheParameterTreeByteForByte)
{
    PluginProcessor processor;
    const auto expected = StateBytes::freshState();
    // Each PARAM child is 33 bytes plus its ID length (MIX gives 36); the five IDs total 23
    // characters, so 5 × 33 + 23 = 188, plus 14 for the root name and two counts, is 202.
    ASSERT_EQ (expected.size(), 202u);
    EXPECT_EQ (save (processor), expected);

    // The MIX child as the format describes it, 36 bytes.
    const std::vector<std::uint8_t> mix{ 0x50, 0x41, 0x52, 0x41, 0x4D, 0x00, 0x01, 0x02, 0x69,
                                         0x64, 0x00, 0x01, 0x05, 0x05, 0x4D, 0x49, 0x58, 0x00,
                                         0x76, 0x61, 0x6C, 0x75, 0x65, 0x00, 0x01, 0x09, 0x04,
                                         0,    0,    0,    0,    0,    0,    0x49, 0x40, 0x00 };
    // Checks the builder itself against the hand-written MIX record, so the byte comparison above
    // does not rest on the builder alone.
    EXPECT_EQ (StateBytes().param ("MIX", 50).data, mix);

    // A block that already holds four bytes shows that saving appends rather than replaces.
    juce::MemoryBlock block ("keep", 4);
    processor.getStateInformation (block);
    // 4 existing bytes plus the 202 state bytes.
    ASSERT_EQ (block.getSize(), 206u);
    EXPECT_EQ (std::memcmp (block.getData(), "keep", 4), 0);
    EXPECT_EQ (std::memcmp (static_cast<const char*> (block.getData()) + 4, expected.data(),
                            expected.size()),
               0);
}

TEST (State, SaveRightAfterAChangeKeepsIt)
{
    PluginProcessor processor;
    // As a host does it: set through the host's interface and save at once, no message loop
    // between.
    processor.getParameters()[0]->setValueNotifyingHost (0.1234f);
    // Index 0 is TIME and index 4 is LOOP, as the expected values below show.
    processor.getParameters()[4]->setValueNotifyingHost (1.0f);
    const auto bytes = save (processor);

    // A second processor proves the values travel in the bytes and not in the first object.
    PluginProcessor reopened;
    restore (reopened, bytes);
    expectValues (reopened, { { "TIME", 12.34f }, { "LOOP", 1 } });
}

TEST (State, RestoreAppliesValuesAndClearsTheUndoHistory)
{
    PluginProcessor processor;
    makeUndoHistory (processor);
    auto values = defaults;
    values["TIME"] = 12.34f;
    values["LOOP"] = 1;
    // The restore should leave no undo or redo step, so the loaded state cannot be undone back
    // into the previous one.
    restore (processor, stateWith (values).data);
    expectValues (processor, values);
    EXPECT_FALSE (processor.undoManager.canUndo());
    EXPECT_FALSE (processor.undoManager.canRedo());
}

TEST (State, RestoredValuesAreClampedAndSnapped)
{
    struct Case
    {
        double stored;
        float expected;
    };
    // Out-of-range values clamp to 0 or 100, in-range ones snap to a 0.01 step (12.344 to 12.34,
    // 12.346 to 12.35), and infinities clamp like any other out-of-range number.
    const Case cases[] = { { 250, 100 },       { -3, 0 },         { 12.344, 12.34f },
                           { 12.346, 12.35f }, { HUGE_VAL, 100 }, { -HUGE_VAL, 0 } };
    for (const auto& c : cases)
    {
        // A fresh processor per case, so one case's result cannot leak into the next.
        PluginProcessor processor;
        restore (processor,
                 StateBytes().name ("Parameters").count (0).count (1).param ("MIX", c.stored).data);
        EXPECT_NEAR (processor.mixParameter->get(), c.expected, 1.0e-4f) << c.stored;
    }

    PluginProcessor loop;
    // A stored 0.7 for LOOP must read as on.
    restore (loop, StateBytes().name ("Parameters").count (0).count (1).param ("LOOP", 0.7).data);
    EXPECT_TRUE (loop.loopParameter->get());
}

TEST (State, NotANumberCountsAsAMissingValue)
{
    PluginProcessor processor;
    // Non-default values first, so the checks below show that NaN resets to the default rather
    // than leaving the old value.
    processor.timeParameter->setValueNotifyingHost (0.2f);
    processor.loopParameter->setValueNotifyingHost (1.0f);
    restore (processor, StateBytes()
                            .name ("Parameters")
                            .count (0)
                            .count (2)
                            .param ("TIME", std::nan (""))
                            .param ("LOOP", -std::nan (""))
                            .data);
    // TIME was 20 before, and LOOP on; both NaN signs give the defaults 50 and off.
    EXPECT_EQ (processor.timeParameter->get(), 50.0f);
    EXPECT_FALSE (processor.loopParameter->get());

    // ... and the reverb gets numbers.
    processor.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
}

TEST (State, PartialForeignAndExtraContentIsKept)
{
    PluginProcessor processor;
    // LOOP is on before the restore; it must stay on, since the stream below has no LOOP child.
    processor.loopParameter->setValueNotifyingHost (1.0f);

    // No LOOP child, an unknown child with a property of its own, and another root type.
    const auto stranger = StateBytes()
                              .name ("PARAM")
                              .count (3)
                              .name ("id")
                              .stringValue ("WOBBLE")
                              .name ("value")
                              .doubleValue (7)
                              .name ("colour")
                              .stringValue ("teal")
                              .count (0);
    // The root type is not Parameters, and the second child is the unknown WOBBLE record.
    auto bytes =
        StateBytes().name ("OldRoot").count (0).count (2).param ("TIME", 70).append (stranger).data;
    restore (processor, bytes);
    // TIME comes from the stream, LOOP keeps its earlier value, and MIX, also absent, stays at its
    // default.
    expectValues (processor, { { "TIME", 70 }, { "LOOP", 1 }, { "MIX", 50 } });

    // The restored tree keeps the foreign root type and the unknown child in place; the four
    // missing parameters (DAMPING, LOOP, MIX, SPACE) follow, giving six children.
    const auto tree = processor.apvts.copyState();
    EXPECT_EQ (tree.getType().toString(), "OldRoot");
    ASSERT_EQ (tree.getNumChildren(), 6);
    EXPECT_EQ (tree.getChild (1).getProperty ("colour").toString(), "teal");
    EXPECT_EQ (tree.getChild (2).getProperty ("id").toString(), "DAMPING")
        << "missing parameters are appended";
    EXPECT_EQ (tree.getChild (3).getProperty ("id").toString(), "LOOP");

    // Saved, restored and saved again: the same bytes.
    const auto first = save (processor);
    PluginProcessor other;
    restore (other, first);
    EXPECT_EQ (save (other), first);
    restore (processor, first);
    EXPECT_EQ (save (processor), first);
    EXPECT_NE (std::search (first.begin(), first.end(), stranger.data.begin(), stranger.data.end()),
               first.end())
        << "the unknown child is written back out unchanged";
}

TEST (State, EmptyOrZeroLedDataChangesNothing)
{
    // Three inputs that carry no state: no bytes, a single zero, and bytes led by a zero.
    for (const auto& bytes : { std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{ 0 },
                               std::vector<std::uint8_t>{ 0, 'P', 'A', 0, 0 } })
    {
        PluginProcessor processor;
        processor.timeParameter->setValueNotifyingHost (0.3f);
        makeUndoHistory (processor);
        const auto before = save (processor);
        restore (processor, bytes);
        // A null pointer with zero size must be ignored the same way.
        processor.setStateInformation (nullptr, 0);
        // Values and undo history must both be untouched: the save matches and undo is still
        // possible.
        EXPECT_EQ (save (processor), before);
        EXPECT_TRUE (processor.undoManager.canUndo());
    }
}

// On every well-formed stream, and on every prefix of one, the bounded reader gives exactly the
// tree the framework's reader gives.
TEST (StateReader, ReadsLikeTheFrameworkOnEveryPrefix)
{
    // The tree uses every kind of value: string, double, int, int64, both booleans, a non-ASCII
    // UTF-8 string, binary data with an embedded zero, a nested array holding a void, plus nested
    // and empty children.
    juce::ValueTree root ("Parameters");
    juce::ValueTree child ("PARAM");
    child.setProperty ("id", "TIME", nullptr);
    child.setProperty ("value", 12.5, nullptr);
    child.setProperty ("int", 7, nullptr);
    child.setProperty ("int64", juce::int64 (1) << 40, nullptr);
    child.setProperty ("yes", true, nullptr);
    child.setProperty ("no", false, nullptr);
    child.setProperty ("text", juce::String (juce::CharPointer_UTF8 ("gr\xc3\xbc\xc3\x9f")),
                       nullptr);
    child.setProperty ("binary", juce::var (juce::MemoryBlock ("\x01\x02\x00\x03", 4)), nullptr);
    juce::Array<juce::var> array{ 1, "two", juce::var(), juce::Array<juce::var>{ 3.5, false } };
    child.setProperty ("array", array, nullptr);
    juce::ValueTree grandchild ("DEEP");
    grandchild.setProperty ("level", 3, nullptr);
    grandchild.appendChild (juce::ValueTree ("DEEPER"), nullptr);
    child.appendChild (grandchild, nullptr);
    root.appendChild (child, nullptr);
    root.appendChild (juce::ValueTree ("EMPTY"), nullptr);

    juce::MemoryOutputStream stream;
    root.writeToStream (stream);
    const auto* bytes = static_cast<const char*> (stream.getData());

    // Every length from zero to the full size, so each possible cut point is tried, including cuts
    // inside names, counts and values.
    for (size_t length = 0; length <= stream.getDataSize(); ++length)
    {
        const auto ours = ossel::readStateTree (bytes, length);
        const auto framework = juce::ValueTree::readFromData (bytes, length);
        // Validity, XML text and equivalence are all compared, because each can differ where the
        // others agree.
        ASSERT_EQ (ours.isValid(), framework.isValid()) << length;
        ASSERT_EQ (ours.toXmlString(), framework.toXmlString()) << length;
        ASSERT_TRUE (ours.isEquivalentTo (framework)) << length;
    }
    // The full stream must also give back the original tree, not just agree with the framework.
    EXPECT_TRUE (ossel::readStateTree (bytes, stream.getDataSize()).isEquivalentTo (root));
}

// A state with thousands of properties and trees it does not know, below the reader's bounds, is
// read like any other: its values are applied and what it holds besides is written back.
TEST (StateReader, ManyUnknownNamesBelowTheBoundsAreKept)
{
    // A root with 4000 properties, each an extraN name followed by a zero count, which is an empty
    // value.
    auto bytes = StateBytes().name ("Parameters").count (4000);
    for (int i = 0; i < 4000; ++i)
        bytes.name (("extra" + std::to_string (i)).c_str()).count (0);
    // 4001 children: the TIME parameter first, then 4000 empty EXTRA trees.
    bytes.count (4000 + 1).param ("TIME", 12);
    for (int i = 0; i < 4000; ++i)
        bytes.name (("EXTRA" + std::to_string (i)).c_str()).count (0).count (0);

    PluginProcessor processor;
    restore (processor, bytes.data);
    EXPECT_EQ (processor.timeParameter->get(), 12.0f);
    const auto saved = save (processor);
    // Reads the save back to confirm the 4000 properties and the last unknown child were written
    // out again.
    const auto tree = ossel::readStateTree (saved.data(), saved.size());
    EXPECT_EQ (tree.getNumProperties(), 4000);
    EXPECT_TRUE (tree.getChildWithName ("EXTRA3999").isValid());
}

// Hostile bytes: every input loads in bounded time and memory and leaves the parameters alone.
TEST (StateReader, HostileDataIsBounded)
{
    // Each "A" promises one child and the next "A" is that child, so the nesting goes 100 000 deep
    // and never closes.
    const auto deepTrees = []
    {
        StateBytes bytes;
        for (int i = 0; i < 100000; ++i)
            bytes.name ("A").count (0).count (1);
        return bytes;
    }();
    const auto deepArrays = []
    {
        StateBytes bytes;
        // Each array value claims a huge size and holds one element, which is itself the next such
        // array.
        bytes.name ("Parameters").count (1).name ("p");
        for (int i = 0; i < 100000; ++i)
            bytes.count (0x7FFFFFFF).raw ({ 7 }).count (1);
        return bytes;
    }();
    // 400 000 of them in 6.4 MB: a damaged project's worth. Interning each name in JUCE's pool
    // made these quadratic (48 s).
    const auto manyNames = [] (bool asTypes)
    {
        StateBytes bytes;
        bytes.name ("Parameters").count (asTypes ? 0 : 400000);
        if (asTypes)
            bytes.count (400000);
        for (int i = 0; i < 400000; ++i)
        {
            // A type: no properties, no children. A property: no value.
            bytes.name (("name" + std::to_string (1000000000 + i)).c_str()).count (0);
            if (asTypes)
                bytes.count (0);
        }
        // The property form still needs the root's child count, here zero.
        return asTypes ? bytes : bytes.count (0);
    };
    const auto longName = []
    {
        // 6 << 20 is 6 MiB of one character as a single property name.
        const std::string name (6 << 20, 'n');
        return StateBytes().name ("Parameters").count (1).name (name.c_str()).count (0).count (0);
    }();
    const auto everyMarker = []
    {
        StateBytes bytes;
        bytes.name ("Parameters").count (256);
        for (int marker = 0; marker < 256; ++marker)
            bytes.name ("p").count (3).raw ({ marker, 0x41, 0x42 });
        return bytes.count (0);
    }();

    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // Counts and sizes that claim far more than the stream holds, negative counts, an oversized
    // count head, unterminated text, deep nesting and many distinct names.
    const Case cases[] = {
        { "huge property count", StateBytes().name ("Parameters").count (0x7FFFFFFF).data },
        { "huge property count with a property",
          StateBytes().name ("P").count (0x7FFFFFFF).name ("x").doubleValue (1).data },
        { "huge child count", StateBytes().name ("Parameters").count (0).count (0x7FFFFFFF).data },
        { "huge child count, children cut short",
          StateBytes().name ("P").count (0).count (0x7FFFFFFF).name ("C").data },
        { "negative property count",
          StateBytes().name ("Parameters").count (-5).count (1).param ("TIME", 1).data },
        { "negative child count",
          StateBytes().name ("Parameters").count (0).count (-0x7FFFFFFF).data },
        { "count head byte beyond four",
          StateBytes().name ("Parameters").raw ({ 0x7F, 1, 2, 3 }).data },
        { "huge string",
          StateBytes().name ("P").count (1).name ("s").count (0x7FFFFFFF).raw ({ 5, 'a' }).data },
        { "huge binary",
          StateBytes().name ("P").count (1).name ("b").count (0x7FFFFFFF).raw ({ 8, 1, 2 }).data },
        { "huge array", StateBytes()
                            .name ("P")
                            .count (1)
                            .name ("a")
                            .count (9)
                            .raw ({ 7 })
                            .count (0x7FFFFFFF)
                            .data },
        { "huge skipped record",
          StateBytes().name ("P").count (1).name ("u").count (0x7FFFFFFF).raw ({ 99 }).data },
        { "string without terminator",
          StateBytes().name ("P").count (1).name ("s").count (6).raw ({ 5, 'a', 'b', 'c' }).data },
        { "type without terminator", StateBytes().raw ({ 'P', 'a', 'r' }).data },
        { "100 000 nested trees", deepTrees.data },
        { "100 000 nested arrays", deepArrays.data },
        { "every value marker", everyMarker.data },
        { "400 000 distinct property names", manyNames (false).data },
        { "400 000 distinct tree types", manyNames (true).data },
        { "a property name of 6 MiB", longName.data },
        { "id without value", StateBytes()
                                  .name ("P")
                                  .count (0)
                                  .count (1)
                                  .name ("PARAM")
                                  .count (1)
                                  .name ("id")
                                  .stringValue ("NOPE")
                                  .count (0)
                                  .data },
    };

    for (const auto& c : cases)
    {
        PluginProcessor processor;
        std::size_t allocated = 0;
        // CPU time rather than wall time, so a slow machine or a busy test runner does not make
        // the bound fail.
        const auto cpuBefore = std::clock();
        {
            const Watch watch;
            restore (processor, c.bytes);
            // The allocation total is read while the Watch is still in scope.
            allocated = Watch::bytes();
        }
        const auto cpuSeconds = static_cast<double> (std::clock() - cpuBefore) / CLOCKS_PER_SEC;
        EXPECT_LT (cpuSeconds, 0.5) << c.name;
        // Allowed memory grows with input size: 64 bytes per input byte plus 512 KiB, e.g. a 6.4
        // MB input may allocate up to about 410 MB.
        EXPECT_LE (allocated, 64 * c.bytes.size() + 512 * 1024) << c.name;
        expectValues (processor, defaults);
        // What it saves next is a state that restores the same values elsewhere.
        SCOPED_TRACE (c.name);
        PluginProcessor other;
        // TIME is moved away from its default first, so the restore below must actually write the
        // default back.
        other.timeParameter->setValueNotifyingHost (0.9f);
        restore (other, save (processor));
        expectValues (other, defaults);
    }
}

// The app's state files saved by earlier releases: each restores its values and saves again to
// the same bytes.
TEST (State, SavedFilesOfEveryReleaseRestoreAndSaveUnchanged)
{
    using namespace ossel::test;
    // The lambda makes a save for one case by setting the five listed parameters to the case's
    // normalized values.
    writeMissingSavedStates (".state",
                             [] (const SavedStateCase& c)
                             {
                                 PluginProcessor processor;
                                 for (size_t i = 0; i < 5; ++i)
                                     processor.apvts.getParameter (savedStateParameters[i])
                                         ->setValueNotifyingHost (static_cast<float> (c.set[i]));
                                 juce::MemoryBlock block;
                                 processor.getStateInformation (block);
                                 return block;
                             });
    expectEveryCaseSaved (".state");

    for (const auto& [file, c] : savedStateFiles (".state"))
    {
        // Every saved file must match a known case; a file with no case gets a null here.
        ASSERT_NE (c, nullptr) << file.getFileName();
        juce::MemoryBlock block;
        ASSERT_TRUE (file.loadFileAsData (block));
        const auto* data = static_cast<const std::uint8_t*> (block.getData());
        const std::vector<std::uint8_t> saved (data, data + block.getSize());

        PluginProcessor processor;
        restore (processor, saved);
        const auto values = valuesOf (processor);
        // Each value must match the case within a small tolerance; LOOP must be exactly on or off.
        EXPECT_NEAR (values.at ("TIME"), c->time, 1.0e-4) << file.getFileName();
        EXPECT_NEAR (values.at ("DAMPING"), c->damping, 1.0e-4) << file.getFileName();
        EXPECT_NEAR (values.at ("SPACE"), c->space, 1.0e-4) << file.getFileName();
        EXPECT_NEAR (values.at ("MIX"), c->mix, 1.0e-4) << file.getFileName();
        EXPECT_EQ (values.at ("LOOP"), c->loop ? 1.0f : 0.0f) << file.getFileName();
        // Saving again must give back the stored bytes exactly, so older files are not rewritten
        // on load.
        EXPECT_EQ (save (processor), saved) << file.getFileName();
    }
}
