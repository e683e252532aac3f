/*
 * Runs the scaled editor shell. initialiseScaledContent moves the derived editor's controls onto a
 * fixed 1460 by 620 canvas, lays them out once, locks the aspect ratio and size limits and starts
 * the timer. resized, visibilityChanged and parentHierarchyChanged keep the canvas at one uniform
 * scale taken from the window size, and keep the overlays (preset panel, update dialog) at the
 * window's full bounds. Each tick first runs the fit passes, then matches the update dialog to the
 * checker's result and the state tree, then calls onTick. A right-click that no marked component
 * claims opens a one-item menu that flips the update-check setting in the state tree.
 */
#include "VarnokScaledEditor.h"

#include "BilingualText.h"
#include "ScaledEditorSizing.h"
#include "WebLauncher.h"
#include "processor/PluginIdentity.h"

namespace
{
// Property names on the state tree's root; the third is looked up in component properties, where a
// widget can set it to keep right-clicks for itself.
const juce::Identifier updateCheckOffId { "updateCheckOff" };
const juce::Identifier updateDismissedId { "updateDismissed" };
const juce::Identifier handlesRightClickId { "varnokHandlesRightClick" };

constexpr BilingualText checkForUpdatesText { "更新を確認する", "Check for updates" };

// No display gives no work area, and the sizing helpers get nullopt instead of a null pointer.
std::optional<juce::Rectangle<int>> userAreaOf (const juce::Displays::Display* display)
{
    if (display == nullptr)
        return std::nullopt;

    return display->userArea;
}

// A missing property reads as false, so the update check runs unless it was switched off.
bool readUpdateCheckOff (const juce::ValueTree& tree)
{
    return (bool) tree.getProperty (updateCheckOffId, false);
}
} // namespace

//==============================================================================
VarnokScaledEditor::Canvas::~Canvas() = default;

// With no callback set, the canvas ignores the click and paints nothing of its own.
void VarnokScaledEditor::Canvas::mouseDown (const juce::MouseEvent& e)
{
    if (onMouseDown)
        onMouseDown (e);
}

void VarnokScaledEditor::Canvas::paint (juce::Graphics& g)
{
    if (onPaint)
        onPaint (g);
}

//==============================================================================
VarnokScaledEditor::VarnokScaledEditor (juce::AudioProcessor& audioProcessor)
    : juce::AudioProcessorEditor (audioProcessor)
{
    // Black beside the canvas, the canvas over the rest: nothing behind the editor shows.
    setOpaque (true);
}

VarnokScaledEditor::~VarnokScaledEditor() = default;

// Defaults: an invalid tree, which keeps the update notice and the context menu away; English; no
// preset panel; nothing extra per tick.
juce::ValueTree VarnokScaledEditor::getStateTree() { return {}; }
int VarnokScaledEditor::isEnglish() { return 1; }
juce::Component* VarnokScaledEditor::getPresetPanel() { return nullptr; }
void VarnokScaledEditor::onTick() {}

//==============================================================================
void VarnokScaledEditor::initialiseScaledContent (double initialScale)
{
    // The derived editor paints in design pixels, because the canvas's transform does the scaling.
    canvas.onPaint = [this] (juce::Graphics& g) { paintContent (g); };
    canvas.setOpaque (true); // paintContent paints every pixel of the canvas
    addAndMakeVisible (canvas);

    // Everything the derived editor added goes onto the canvas, in order, and visible.
    const auto children = getChildren();

    // The list is a copy, because addChildComponent takes each child out of this component's own
    // list while the loop runs.
    for (auto* child : children)
    {
        if (child == nullptr || child == &canvas)
            continue;

        // addChildComponent keeps the child's visibility as it is, so each child is made visible
        // first.
        child->setVisible (true);
        canvas.addChildComponent (child);
    }

    canvas.setBounds (0, 0, designWidth, designHeight);
    // As a nested listener, mouseDown here also gets clicks on every descendant, which is how the
    // context menu works over the controls.
    addMouseListener (this, true);

    // resized, visibilityChanged and parentHierarchyChanged do nothing until this is set, so the
    // setSize below is the first one that scales the canvas.
    contentReady = true;
    layoutContent();

    constrainer.setFixedAspectRatio ((double) designWidth / (double) designHeight);
    // Example: the window may range from 730 by 310 up to 1898 by 806, always at 1460:620.
    constrainer.setSizeLimits (designWidth / 2, designHeight / 2, designWidth * 13 / 10, designHeight * 13 / 10);
    setConstrainer (&constrainer);
    setResizable (true, true);

    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto size = varnok::sizing::computeInitialSize (designWidth, designHeight, initialScale,
                                                          userAreaOf (displays.getPrimaryDisplay()));
    setSize (size.x, size.y);
    setWantsKeyboardFocus (true);

    // With the default invalid tree, the setting reads false and the check starts.
    if (! isUpdateCheckSwitchedOff())
        startUpdateCheck();

    // Every 66 ms tick drives the fit passes, the update notice and onTick.
    startTimer (timerIntervalMs);
}

bool VarnokScaledEditor::isUpdateCheckSwitchedOff() { return readUpdateCheckOff (getStateTree()); }

void VarnokScaledEditor::startUpdateCheck() { updateChecker.start(); }

bool VarnokScaledEditor::shouldShowUpdateNotice (bool available, const juce::String& version,
                                                 const juce::String& dismissedVersion, bool closed)
{
    // Example: result "2.0" with "1.9" dismissed shows the dialog; an empty version, "2.0"
    // dismissed or Later in this editor hides it.
    return available && version.isNotEmpty() && ! closed && version != dismissedVersion;
}

void VarnokScaledEditor::refreshUpdateNotice()
{
    const auto tree = getStateTree();

    // Without a tree, nothing changes, and a dialog already up stays.
    if (! tree.isValid())
        return;

    const auto info = updateChecker.getResult();
    const auto dismissed = tree.getProperty (updateDismissedId, juce::String()).toString();

    // A dialog is created only when none is up, so it is not rebuilt on every tick.
    if (! shouldShowUpdateNotice (info.available, info.version, dismissed, noticeClosedThisSession))
        updateDialog.reset();
    else if (updateDialog == nullptr)
        showUpdateDialog (info, tree);
}

void VarnokScaledEditor::showUpdateDialog (const UpdateInfo& info, const juce::ValueTree& tree)
{
    updateDialog = std::make_unique<VarnokUpdateDialog>();
    updateDialog->setContent (varnok::identity::pluginName, varnok::identity::version, info.version, info.notes);

    updateDialog->onUpdate = [url = info.url]
    {
        // The URL is captured by value, so the handler does not depend on info; an empty URL does
        // nothing.
        if (url.isNotEmpty())
            varnok::openWebPage (juce::URL (url));
    };

    // The last statement of each of the next two deletes the dialog, and with it the function
    // running; nothing may be touched after it.
    updateDialog->onSkipVersion = [this, tree, version = info.version]
    {
        // A host may have loaded another state while the dialog was up; the choice belongs in
        // the state the editor shows now, or it would be lost and the dialog would come back.
        auto target = getStateTree();

        if (! target.isValid())
            target = tree;

        target.setProperty (updateDismissedId, version, nullptr);
        updateDialog.reset();
    };

    updateDialog->onLater = [this]
    {
        // Later lasts only for this editor; the flag is not written to the tree.
        noticeClosedThisSession = true;
        updateDialog.reset();
    };

    // The dialog is a child of the editor, not of the canvas, so it covers the window in window
    // pixels and layoutOverlays keeps it sized.
    addAndMakeVisible (*updateDialog);
    updateDialog->setBounds (getLocalBounds());
    updateDialog->toFront (false);
}

//==============================================================================
void VarnokScaledEditor::layoutOverlays()
{
    if (auto* panel = getPresetPanel())
        panel->setBounds (getLocalBounds());

    if (updateDialog != nullptr)
        updateDialog->setBounds (getLocalBounds());
}

void VarnokScaledEditor::applyScale()
{
    // Without area the scale would be singular; see resized.
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    const auto s = varnok::sizing::computeCanvasScale (getWidth(), getHeight(), designWidth, designHeight);
    // Going through the identity makes the scale apply anew even when it equals the current one.
    canvas.setTransform ({});
    canvas.setTransform (juce::AffineTransform::scale (s));
    layoutOverlays();
    canvas.repaint();
    repaint();
}

void VarnokScaledEditor::resized()
{
    // Before initialiseScaledContent, there is no canvas content to scale.
    if (! contentReady)
        return;

    // A window without area would give a singular transform, which breaks every coordinate
    // conversion below the canvas; the last good scale stays until the window has a size again.
    const auto s = varnok::sizing::computeCanvasScale (getWidth(), getHeight(), designWidth, designHeight);

    if (s > 0.0f)
        canvas.setTransform (juce::AffineTransform::scale (s));

    layoutOverlays();
}

void VarnokScaledEditor::visibilityChanged()
{
    // A window shown again gets the scale re-applied, in case its size changed while hidden.
    if (contentReady && isVisible())
        applyScale();
}

void VarnokScaledEditor::parentHierarchyChanged()
{
    if (contentReady && getPeer() != nullptr)
    {
        // In a new host window, the fit passes start over, so the next tick fits the window to its
        // display again.
        fitTicks = 0;
        applyScale();
    }
}

void VarnokScaledEditor::paint (juce::Graphics& g)
{
    // Black shows only beside the canvas: under it every pixel that it covers whole is painted by
    // the canvas anyway. (Being transformed, the canvas is not left out of this paint by JUCE.)
    if (contentReady && canvas.isVisible() && canvas.isOpaque())
        g.excludeClipRegion (canvas.getLocalBounds().toFloat().transformedBy (canvas.getTransform()).getLargestIntegerWithin());

    g.fillAll (juce::Colour (0xff000000));
}

//==============================================================================
void VarnokScaledEditor::timerCallback()
{
    // For the first numFitTicks ticks (about a third of a second), the scale is re-applied,
    // because a host may still resize the window. Only the first tick refits to the display, and
    // only once the window has area.
    if (fitTicks < numFitTicks)
    {
        ++fitTicks;

        if (fitTicks == 1 && getWidth() > 0 && getHeight() > 0)
            fitWindowToDisplay();

        applyScale();
    }

    // These run on every tick, after any fit pass.
    refreshUpdateNotice();
    onTick();
}

void VarnokScaledEditor::fitWindowToDisplay()
{
    const auto centre = getScreenBounds().getCentre();
    // The display is the one under the window's centre; when there is none, the size is kept
    // within no work area.
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (centre);
    const auto size = varnok::sizing::fitToWorkArea ({ getWidth(), getHeight() }, designWidth, designHeight,
                                                     userAreaOf (display));

    // Two size changes, even when nothing shrank: some hosts only settle their window around the
    // view after they have seen it change.
    setSize (size.x, size.y + 1);
    setSize (size.x, size.y);
}

//==============================================================================
void VarnokScaledEditor::mouseDown (const juce::MouseEvent& e)
{
    // Only popup-menu clicks count; plain clicks go on to the controls.
    if (! e.mods.isPopupMenu())
        return;

    // The same click delivered twice (same time, same component) opens one menu.
    if (e.eventTime == lastMenuClickTime && e.eventComponent == lastMenuClickComponent)
        return;

    // Walks up from the clicked component to the editor; a component marked true on the way keeps
    // the right-click for itself.
    for (auto* c = e.eventComponent; c != nullptr && c != this; c = c->getParentComponent())
        if ((bool) c->getProperties()[handlesRightClickId])
            return;

    lastMenuClickTime = e.eventTime;
    lastMenuClickComponent = e.eventComponent;

    // The menu opens at the click, converted to screen coordinates.
    auto* target = e.eventComponent != nullptr ? e.eventComponent : this;
    showContextMenu (target, target->localPointToGlobal (e.getPosition()));
}

juce::PopupMenu VarnokScaledEditor::createContextMenu (bool updateCheckOff)
{
    juce::PopupMenu menu;
    // The item is ticked while update checking is on, that is, while updateCheckOff is false.
    menu.addItem (contextMenuItemId, varnok::joinBilingual (checkForUpdatesText), true, ! updateCheckOff);
    return menu;
}

void VarnokScaledEditor::showContextMenu (juce::Component* target, juce::Point<int> screenPosition)
{
    const auto tree = getStateTree();

    // Without a state tree there is nothing to switch, so no menu opens.
    if (! tree.isValid())
        return;

    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (target)
                             .withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 });

    // The lambda holds a ValueTree handle to the same shared data, so the choice lands in that
    // tree after this call returns.
    createContextMenu (readUpdateCheckOff (tree))
        .showMenuAsync (options, [tree] (int result) { toggleUpdateCheck (tree, result); });
}

void VarnokScaledEditor::toggleUpdateCheck (juce::ValueTree tree, int menuResult)
{
    // A dismissed menu returns 0, which changes nothing.
    if (menuResult != contextMenuItemId)
        return;

    const auto current = readUpdateCheckOff (tree);
    tree.setProperty (updateCheckOffId, ! current, nullptr);
}
