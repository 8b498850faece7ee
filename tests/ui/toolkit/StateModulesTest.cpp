/*
 * Builds small trees of state modules, reports changes in them and checks what reaches the master
 * at the root and what text it stores in the settings. A change climbs from a module through its
 * owners to the master, which saves the whole tree under its own name; loading takes the same text
 * and hands the parts back to the attached modules. Links between modules run both ways, so the
 * tests also check both ends after a removal or after one side is destroyed. The temporary
 * settings use a delay of -1, so the file on disk is written only on request, while stored values
 * can be read from memory at once.
 */
#include "TemporarySettings.h"
#include "ui/toolkit/StateModules.h"
#include <gtest/gtest.h>

using namespace tevrak;
using tevrak::testing::TemporarySettings;

namespace
{
// Notes the names that arrive at the root and otherwise behaves as a normal master, so a test can
// check both the reporting and the saving.
struct RecordingMaster : InternalStateMasterModul
{
    using InternalStateMasterModul::InternalStateMasterModul;
    void stateChanged (juce::String name) override
    {
        // The base class still gets the call after the name is noted; without it nothing would be
        // stored and the checks on the saved text would fail.
        names.add (name);
        InternalStateMasterModul::stateChanged (name);
    }
    juce::StringArray names;
};
} // namespace

TEST (StateModules, WithoutAnOwnerAChangeGoesNowhere)
{
    TemporarySettings settings ("stateModulesTest", -1);
    RecordingMaster master ("App", &settings.properties);
    InternalStateModul module ("lonely");
    module.getState().setProperty ("x", 1, nullptr);
    module.stateChanged ({});  // not attached: nobody hears it
    EXPECT_TRUE (master.names.isEmpty());
    EXPECT_TRUE (settings.stored ("App").isEmpty());

    module.attachTo (master);
    // An empty name makes the module report under its own, so the master hears "lonely".
    module.stateChanged ({});
    EXPECT_EQ (master.names, juce::StringArray ({ "lonely" }));

    master.removeChildModule (&module);  // detached again: changes stop reaching the master
    // Had the link survived the removal, "after" would appear as a second entry in the list.
    module.stateChanged ("after");
    EXPECT_EQ (master.names, juce::StringArray ({ "lonely" }));
}

TEST (StateModules, ChangesReachTheMasterWithTheReportersName)
{
    TemporarySettings settings ("stateModulesTest", -1);
    RecordingMaster master ("App", &settings.properties);
    InternalStateModul view ("View"), panel ("Panel");
    view.attachTo (master);
    panel.attachTo (view);
    // The report passes through View on its way up. View must forward the name it receives and not
    // put its own in place of it, so the master sees "Panel".
    panel.stateChanged ({});
    view.stateChanged ("explicit");
    EXPECT_EQ (master.names, juce::StringArray ({ "Panel", "explicit" }));
    // The value is read from the properties object in memory, so this holds before the settings
    // file has been written.
    EXPECT_TRUE (settings.stored ("App").isNotEmpty());  // saved regardless of the name
    view.removeChildModule (&panel);
    // Removal must clear the child's pointer to its owner as well as the owner's list entry;
    // otherwise a later report from the child would still climb.
    EXPECT_EQ (panel.getOwner(), nullptr);
}

TEST (StateModules, RemovedChildrenLeaveOnlyPersistentState)
{
    InternalStateModul owner ("Owner");
    {
        // The flag decides what a module leaves behind. Both modules end with this scope while
        // still attached, so their destructors do the detaching.
        InternalStateModul keeper ("Keeper", true), passer ("Passer", false);
        keeper.attachTo (owner);
        passer.attachTo (owner);
        keeper.getState().setProperty ("width", 120, nullptr);
        keeper.getState().appendChild (juce::ValueTree ("Column").setProperty ("index", 3, nullptr), nullptr);
        passer.getState().setProperty ("scroll", 5, nullptr);
        EXPECT_EQ (owner.getChildren().size(), 2);
    }
    EXPECT_EQ (owner.getChildren().size(), 0);
    // The persistent module's properties and its child nodes now live in a node of the owner's
    // tree, named after the module that has gone.
    const auto kept = owner.getState().getChildWithName ("Keeper");
    ASSERT_TRUE (kept.isValid());
    EXPECT_EQ ((int) kept["width"], 120);
    ASSERT_EQ (kept.getNumChildren(), 1);
    EXPECT_EQ ((int) kept.getChild (0)["index"], 3);
    EXPECT_FALSE (owner.getState().getChildWithName ("Passer").isValid());
}

TEST (StateModules, GatheringCopiesNodesAndWritesChildModulesIntoThem)
{
    InternalStateModul root ("Root"), child ("Child"), hidden ("Hidden", false);
    child.attachTo (root);
    hidden.attachTo (root);
    root.getState().setProperty ("a", 1, nullptr);
    root.getState().appendChild (juce::ValueTree ("Note"), nullptr);
    child.getState().setProperty ("b", 2, nullptr);
    hidden.getState().setProperty ("c", 3, nullptr);
    // A module that is not persistent keeps its properties to itself but still passes its nodes on.
    hidden.getState().appendChild (juce::ValueTree ("Scratch").setProperty ("d", 4, nullptr), nullptr);

    juce::ValueTree target ("Target");
    // The target takes the root's own property directly. Its three children are the copied Note
    // node and one node for each attached module, Child and Hidden.
    root.writeStateTo (target);
    EXPECT_EQ ((int) target["a"], 1);
    EXPECT_EQ (target.getNumChildren(), 3);
    EXPECT_EQ ((int) target.getChildWithName ("Child")["b"], 2);
    const auto hiddenNode = target.getChildWithName ("Hidden");
    // The module still gets a node, without the property "c", because its own child nodes need a
    // place to go.
    EXPECT_EQ (hiddenNode.getNumProperties(), 0);
    ASSERT_EQ (hiddenNode.getNumChildren(), 1);
    EXPECT_EQ ((int) hiddenNode.getChildWithName ("Scratch")["d"], 4);

    // Module nodes are found by name and reused, while plain nodes are copied once more: Note,
    // Child and Hidden make 3, and the second Note makes 4.
    root.writeStateTo (target);  // copied nodes are appended again
    EXPECT_EQ (target.getNumChildren(), 4);
    root.removeChildModule (&child);
    root.removeChildModule (&hidden);
}

TEST (StateModules, StoredTextIsTheLengthAndBase64OfTheBinaryTree)
{
    TemporarySettings settings ("stateModulesTest", -1);
    InternalStateMasterModul master ("Studio", &settings.properties);
    master.getState().setProperty ("zoom", 1.5, nullptr);
    master.saveState();

    // The same type name and property are needed here, since the stored text begins with the byte
    // count of the serialised tree. A tree of 20 bytes would be stored as "20." followed by the
    // encoded data.
    juce::ValueTree expected ("Studio");
    expected.setProperty ("zoom", 1.5, nullptr);
    juce::MemoryOutputStream bytes;
    expected.writeToStream (bytes);
    const auto text = settings.stored ("Studio");
    EXPECT_TRUE (text.startsWith (juce::String ((int) bytes.getDataSize()) + "."));
    EXPECT_TRUE (InternalStateMasterModul::decode (text).isEquivalentTo (expected));
    // Text without the length and the dot gives an invalid tree, so callers can test the result
    // instead of handling an exception.
    EXPECT_FALSE (InternalStateMasterModul::decode ("garbage").isValid());
}

TEST (StateModules, TreesSurviveAPropertiesFileAndComeBack)
{
    TemporarySettings settings ("stateModulesTest", -1);
    {
        InternalStateMasterModul master ("Session", &settings.properties);
        InternalStateModul editor ("Editor"), mixer ("Mixer");
        editor.attachTo (master);
        mixer.attachTo (editor);
        editor.getState().setProperty ("view", "wave", nullptr);
        mixer.getState().setProperty ("channels", 8, nullptr);
        mixer.getState().appendChild (juce::ValueTree ("Strip").setProperty ("gain", -3.0, nullptr), nullptr);
        // One report from the innermost module is enough: the master gathers the whole tree,
        // including the property set on the editor.
        mixer.stateChanged ({});
        // The tree is taken apart from the inside out, and for each link the child forgets its
        // owner before the owner drops the child.
        mixer.clearOwner();
        editor.removeChildModule (&mixer);
        editor.clearOwner();
        master.removeChildModule (&editor);
    }
    // With the delay of -1 the saved value is still only in memory. It has to be written out here,
    // or the second settings object would find no file to read.
    settings.properties.saveIfNeeded();
    const auto file = settings.properties.getUserSettings()->getFile();
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_TRUE (file.isAChildOf (settings.folder.getFile()));

    // A fresh process: new settings object on the same file, new modules.
    juce::ApplicationProperties reread;
    // Name, suffix and folder must match those of the temporary settings, because together they
    // determine the file. The save delay has no part in that and is left at its default.
    juce::PropertiesFile::Options options;
    options.applicationName = "stateModulesTest";
    options.filenameSuffix = "settings";
    options.folderName = settings.folder.getFile().getFullPathName();
    reread.setStorageParameters (options);

    InternalStateMasterModul master ("Session", &reread);
    InternalStateModul editor ("Editor"), mixer ("Mixer");
    // Both modules are attached before loading so that there is somewhere to deliver the state:
    // the editor receives "view", and the mixer one level below receives "channels" and the Strip
    // node.
    editor.attachTo (master);
    mixer.attachTo (editor);
    ASSERT_TRUE (master.loadState());
    EXPECT_EQ (editor.getState()["view"].toString(), "wave");
    EXPECT_EQ ((int) mixer.getState()["channels"], 8);
    EXPECT_DOUBLE_EQ ((double) mixer.getState().getChildWithName ("Strip")["gain"], -3.0);
    mixer.clearOwner();
    editor.removeChildModule (&mixer);
    editor.clearOwner();
    master.removeChildModule (&editor);

    // The master's name is the key in the settings, so a different name finds nothing even though
    // the file holds a session.
    InternalStateMasterModul stranger ("Other", &reread);
    EXPECT_FALSE (stranger.loadState());
    InternalStateMasterModul nowhere ("Session", nullptr);
    EXPECT_FALSE (nowhere.loadState());
    nowhere.saveState();  // no settings: skipped silently
}

TEST (StateModules, ADestroyedOwnerOrphansItsChildren)
{
    TemporarySettings settings ("stateModulesTest", -1);
    InternalStateModul child ("Child");
    {
        // No change is reported in this scope, so the loop below runs the message queue until the
        // master's timer has stored something. It gives up after 200 rounds of 10 ms, about two
        // seconds, and the check then fails instead of hanging.
        InternalStateMasterModul master ("Gone", &settings.properties, 5);
        child.attachTo (master);
        // The timer saves without an application object.
        for (int i = 0; i < 200 && settings.stored ("Gone").isEmpty(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        EXPECT_TRUE (settings.stored ("Gone").isNotEmpty());
    }
    // The child outlives its master here. The master's destructor has to clear this pointer, or
    // the report on the next line would go through a dangling one.
    EXPECT_EQ (child.getOwner(), nullptr);
    child.stateChanged ({});  // reaches nobody
}
