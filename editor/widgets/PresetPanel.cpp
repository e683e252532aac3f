/*
 * Shows a modal preset browser over the editor: a dimmed backdrop and a centred box with category
 * tabs on the left and a scrolling grid of cards on the right. The cards come from the factory
 * table, plus a last category holding the store's user presets and a card that saves the current
 * settings. open() refreshes the store, rebuilds the tabs and shows the remembered category.
 * Choosing a card reports it through onFactoryPresetChosen or onUserPresetChosen and closes the
 * panel. The save card swaps the browser for a name editor whose commit saves through the store.
 * Saving and deleting report onPresetsChanged and rebuild the cards, and failed writes raise an
 * alert through presentWarningBox.
 */
#include "PresetPanel.h"

#include "editor/BilingualText.h"
#include "processor/presets/FactoryPresets.h"
#include "processor/presets/UserPresetStore.h"

#include <iterator>

namespace
{
const BilingualText titleText { "プリセット", "Presets" };
const BilingualText saveCardText { "＋ 現在を保存", "+ Save Current" };
const BilingualText saveButtonText { "保存", "Save" };
const BilingualText promptText { "プリセット名を入力", "Enter preset name" };
const BilingualText saveFailedTitle { "プリセットを保存できませんでした", "Could not save presets" };
const BilingualText saveFailedMessage {
    "ファイルに書き込めませんでした。保存先の空き容量と、フォルダへの書き込み権限を確認してください。",
    "Writing to the file failed. Please check the free disk space and the write permission for the folder."
};

// Added after the factory categories, so it is always the last tab; showCategory treats the last
// index as the user presets.
const char* const myPresetsCategory = "My Presets";

constexpr int scrollBarThickness = 10;
constexpr int titleRowHeight = 44;
constexpr int tabColumnWidth = 150;
constexpr int tabGap = 13;
constexpr int tabSpacing = 4;
constexpr int cardHeight = 86;
// A pitch 10 px taller than a card leaves the same gap between rows as cardGutter leaves between
// columns.
constexpr int cardRowPitch = 96;
constexpr int cardGutter = 10;
constexpr int cardColumns = 3;
// Side of the square in the top-right corner of a deletable card that deletes it.
constexpr int deleteZoneSize = 34;

const juce::Colour backdropColour { 0x9e000000 };
const juce::Colour boxColour { 0xff141a24 };
const juce::Colour boxOutlineColour { 0xff2f3742 };
const juce::Colour separatorColour { 0xff232c38 };
const juce::Colour nameEntryStripColour { 0xf0141a24 };
const juce::Colour captionGrey { 0xff7f8a9c };
const juce::Colour userCardAccent { 0xff8fa0b8 };
const juce::Colour deleteHoverColour { 0xffe0565f };

const juce::uint32 cardPalette[] = { 0xff9aa6b8, 0xffe9608e, 0xffe0a13a, 0xffc069e0, 0xff8b7bf0, 0xff4fbf6b,
                                     0xff4a90e2, 0xffa9cf4a, 0xff45c0b0, 0xff33c1c9, 0xffe0565f };

// Wraps any index, negative ones included, onto the 11 palette entries: 12 gives entry 1 and -1
// gives entry 10.
juce::Colour categoryColour (int index)
{
    constexpr int size = (int) std::size (cardPalette);
    return juce::Colour (cardPalette[((index % size) + size) % size]);
}

juce::String pick (const BilingualText& text, int englishFlag)
{
    // A non-zero flag selects the English text; a missing text gives an empty string.
    const auto* chosen = englishFlag != 0 ? text.english : text.japanese;
    return chosen != nullptr ? juce::String::fromUTF8 (chosen) : juce::String();
}

juce::MessageBoxOptions makePresetSaveFailedOptions (int englishFlag)
{
    // An OK-only warning with no associated component.
    return juce::MessageBoxOptions::makeOptionsOk (juce::MessageBoxIconType::WarningIcon,
                                                   pick (saveFailedTitle, englishFlag),
                                                   pick (saveFailedMessage, englishFlag),
                                                   {});
}
} // namespace

//==============================================================================
// One tile of the grid: a factory program, a user preset (with a delete zone), or "+ Save Current".
class PresetPanel::Card : public juce::Component
{
public:
    Card() = default;

    juce::String title;
    juce::Colour accent { 0x00000000 };
    // Only deletable cards have a delete zone and call onDelete.
    bool deletable = false;
    bool isSaveCard = false;
    // Set by showCategory; while unset, a click does nothing.
    std::function<void()> onClick;
    std::function<void()> onDelete;
    bool hovered = false;
    bool deleteHovered = false;

    // Repaints only when the pointer crosses the edge of the delete zone, not on every move.
    void mouseMove (const juce::MouseEvent& e) override
    {
        const auto nowOverDelete = isInDeleteZone (e.getPosition());

        if (nowOverDelete != deleteHovered)
        {
            deleteHovered = nowOverDelete;
            repaint();
        }
    }

    void mouseEnter (const juce::MouseEvent&) override
    {
        hovered = true;
        repaint();
    }

    void mouseExit (const juce::MouseEvent&) override
    {
        hovered = false;
        deleteHovered = false;
        repaint();
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        // A press released elsewhere still counts as a click on the tile, but deleting (which
        // asks nothing) needs both press and release on the cross: dragging away from a tile must
        // never throw a preset away.
        const auto release = e.getPosition();
        // isInDeleteZone bounds x only on the left and y only from below, so the release is also
        // checked to lie inside the card. A press on the cross released elsewhere falls through to
        // onClick.
        const auto deleting = isInDeleteZone (release) && getLocalBounds().contains (release)
                              && isInDeleteZone (e.getMouseDownPosition());

        if (deleting)
        {
            if (onDelete)
                onDelete();
        }
        else if (onClick)
        {
            onClick();
        }
    }

    void paint (juce::Graphics& g) override
    {
        const auto w = getWidth();
        const auto h = getHeight();
        // The body is inset 4 px all round; sizes clamp at zero for cards smaller than 8 px.
        const auto w8 = (float) juce::jmax (w - 8, 0);
        const auto h8 = (float) juce::jmax (h - 8, 0);

        auto body = juce::Colour (isSaveCard ? 0xff1c2431 : 0xff232a38);

        // The body brightens by 10% while the pointer is over the card.
        if (hovered)
            body = body.brighter (0.1f);

        g.setColour (body);
        g.fillRoundedRectangle (4.0f, 4.0f, w8, h8, 8.0f);

        if (isSaveCard)
        {
            g.setColour (captionGrey);
            // Offset by half a pixel so the 1 px outline lands on whole pixels.
            g.drawRoundedRectangle (4.5f, 4.5f, juce::jmax (w8 - 1.0f, 0.0f), juce::jmax (h8 - 1.0f, 0.0f), 8.0f, 1.0f);
        }
        else
        {
            g.setColour (accent);
            // Other cards get a 4 px accent strip along the top and a 12 px dot in their accent
            // colour.
            g.fillRoundedRectangle (4.0f, 4.0f, w8, 4.0f, 2.0f);
            g.fillEllipse (14.0f, 20.0f, 12.0f, 12.0f);
        }

        g.setColour (isSaveCard ? juce::Colour (0xd9ffffff) : juce::Colours::white);
        g.setFont (juce::FontOptions (13.0f, juce::Font::bold));
        // The title is bottom-aligned inside the card, inset 10 px at the sides and 8 px at top
        // and bottom.
        g.drawText (title,
                    juce::Rectangle<float> (10.0f, 8.0f, (float) juce::jmax (w - 20, 0), (float) juce::jmax (h - 16, 0)),
                    juce::Justification::centredBottom, true);

        if (deletable)
            paintDeleteZone (g);
    }

private:
    bool isInDeleteZone (juce::Point<int> p) const
    {
        // Always false for cards that cannot be deleted.
        return deletable && p.x > getWidth() - deleteZoneSize && p.y < deleteZoneSize;
    }

    void paintDeleteZone (juce::Graphics& g)
    {
        // The zone is clamped to the card. The cross keeps a 12 px margin and the hover disc 6 px,
        // so in a full 34 px zone the cross spans 10 × 10 px and the disc is 22 px across.
        const auto zw = juce::jmin (getWidth(), deleteZoneSize);
        const auto zh = juce::jmin (getHeight(), deleteZoneSize);
        const auto zx = (float) (getWidth() - zw);
        const auto crossW = (float) juce::jmax (zw - 24, 0);
        const auto crossH = (float) juce::jmax (zh - 24, 0);

        if (deleteHovered)
        {
            g.setColour (deleteHoverColour);
            g.fillEllipse (zx + 6.0f, 6.0f, (float) juce::jmax (zw - 12, 0), (float) juce::jmax (zh - 12, 0));
        }

        g.setColour (deleteHovered ? juce::Colours::white : juce::Colour (0x8cffffff));
        g.drawLine (zx + 12.0f, 12.0f, zx + 12.0f + crossW, 12.0f + crossH, 2.0f);
        g.drawLine (zx + 12.0f, 12.0f + crossH, zx + 12.0f + crossW, 12.0f, 2.0f);
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Card)
};

//==============================================================================
PresetPanel::PresetPanel (UserPresetStore& userPresetStore)
    : store (userPresetStore),
      presentWarningBox ([] (const juce::MessageBoxOptions& options)
                         {
                             // An empty function, not a null Callback*: with modal loops permitted,
                             // JUCE runs a box without a callback object as a blocking modal loop.
                             juce::NativeMessageBox::showAsync (options, std::function<void (int)>());
                         })
{
    closeButton.setComponentID ("close");
    closeButton.onClick = [this] { handlePanelCloseClick(); };
    addAndMakeVisible (closeButton);

    cardViewport.setComponentID ("cards");
    // The viewport does not own cardHolder, which stays a member of the panel. Only the vertical
    // scroll bar is shown.
    cardViewport.setViewedComponent (&cardHolder, false);
    cardViewport.setScrollBarsShown (true, false, false, false);
    cardViewport.setScrollBarThickness (scrollBarThickness);
    addAndMakeVisible (cardViewport);

    nameEditor.setComponentID ("name");
    nameEditor.setMultiLine (false);
    nameEditor.setJustification (juce::Justification::centredLeft);
    nameEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff0f141c));
    nameEditor.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    nameEditor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff2f3742));
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff4a90e2));

    nameEditor.onReturnKey = [this] { handleNameReturnKey(); };
    nameEditor.onEscapeKey = [this] { handleNameEscapeKey(); };
    saveButton.setComponentID ("save");
    saveButton.onClick = [this] { handleNameSaveClick(); };
    cancelButton.setComponentID ("cancel");
    cancelButton.onClick = [this] { handleNameCancelClick(); };

    // Added hidden; they appear only during name entry.
    addChildComponent (nameEditor);
    addChildComponent (saveButton);
    addChildComponent (cancelButton);

    // Stays hidden until open().
    setVisible (false);
}

PresetPanel::~PresetPanel() = default;

//==============================================================================
void PresetPanel::open()
{
    // Other instances may have saved or deleted presets since the last opening.
    store.refresh();

    // Any unfinished name entry from the last opening is dropped.
    nameEntryActive = false;
    setNameEntryWidgetsVisible (false);

    buildCategoryTabs();

    // The last selected category survives closing and reopening, unless it no longer exists.
    if (! juce::isPositiveAndBelow (selectedCategory, categories.size()))
        selectedCategory = 0;

    setBrowserVisible (true);
    showCategory (selectedCategory);

    setVisible (true);
    toFront (true);
    // Lays out the tabs just rebuilt, which have no bounds yet.
    resized();
}

void PresetPanel::handlePanelCloseClick() { hideAndNotifyClose(); }
void PresetPanel::handleCategoryTabClick (int index) { selectCategory (index); }
void PresetPanel::handleSaveCardClick() { beginNameEntry(); }
void PresetPanel::handleNameReturnKey() { commitNameEntry(); }
void PresetPanel::handleNameEscapeKey() { cancelNameEntry(); }
void PresetPanel::handleNameSaveClick() { commitNameEntry(); }
void PresetPanel::handleNameCancelClick() { cancelNameEntry(); }

void PresetPanel::hideAndNotifyClose()
{
    // Hidden before onClose runs, so the callback already sees the panel closed.
    setVisible (false);

    if (onClose)
        onClose();
}

juce::Rectangle<int> PresetPanel::getBoxBounds() const
{
    // The box is at most 940 × 600 and keeps at least 30 px to each edge. In a 1000 × 700 panel it
    // is 940 × 600 at (30, 50); in 800 × 500 it is 740 × 440 at (30, 30).
    const auto boxW = juce::jmin (getWidth() - 60, 940);
    const auto boxH = juce::jmin (getHeight() - 60, 600);
    return { getWidth() / 2 - boxW / 2, getHeight() / 2 - boxH / 2, boxW, boxH };
}

juce::Rectangle<int> PresetPanel::getContentBounds() const
{
    const auto box = getBoxBounds();
    // 20 px of padding inside the box, with sizes clamped at zero.
    return { box.getX() + 20, box.getY() + 20, juce::jmax (box.getWidth() - 40, 0), juce::jmax (box.getHeight() - 40, 0) };
}

void PresetPanel::resized()
{
    const auto box = getBoxBounds();
    // A 28 px square, 12 px in from the box's top and right edges.
    closeButton.setBounds (box.getRight() - 40, box.getY() + 12, 28, 28);

    auto content = getContentBounds();
    content.removeFromTop (titleRowHeight);
    const auto tabColumn = content.removeFromLeft (tabColumnWidth);
    content.removeFromLeft (tabGap);

    const auto n = categoryTabs.size();
    const auto available = tabColumn.getHeight();
    // Tabs share the column with 4 px between them, clamped to 18 to 30 px each. For example, 5
    // tabs in 480 px would get (480 - 16) / 5 = 92, so 30. With no tabs yet the fallback is 30 and
    // nothing is placed.
    const auto tabHeight = n > 0 ? juce::jlimit (18, 30, (available - tabSpacing * n + tabSpacing) / n) : 30;

    for (int i = 0; i < n; ++i)
        categoryTabs[i]->setBounds (tabColumn.getX(), tabColumn.getY() + i * (tabHeight + tabSpacing), tabColumn.getWidth(),
                                    tabHeight);

    cardViewport.setBounds (content);
    layoutCards();

    // Editor (330 px), save button (62 px) and cancel button (36 px) sit in a row with 4 px gaps,
    // spanning 436 px centred on the panel.
    if (nameEntryActive)
    {
        const auto cx = getWidth() / 2;
        const auto cy = getHeight() / 2;
        nameEditor.setBounds (cx - 218, cy - 18, 330, 36);
        saveButton.setBounds (cx + 116, cy - 18, 62, 36);
        cancelButton.setBounds (cx + 182, cy - 18, 36, 36);
    }
}

void PresetPanel::layoutCards()
{
    // Leaves room for the scroll bar and 2 px, with at least 120 px, and three columns share it
    // after two gutters. A 600 px viewport gives 588 px and cards (588 - 20) / 3 = 189 px wide,
    // placed every 199 px across and 96 px down.
    const auto usableWidth = juce::jmax (cardViewport.getWidth() - cardViewport.getScrollBarThickness() - 2, 120);
    const auto cardWidth = (usableWidth - 2 * cardGutter) / cardColumns;

    for (int i = 0; i < cards.size(); ++i)
    {
        const auto row = i / cardColumns;
        const auto col = i - cardColumns * row;
        cards[i]->setBounds (col * (cardWidth + cardGutter), row * cardRowPitch, cardWidth, cardHeight);
    }

    // Rows are rounded up (7 cards make 3 rows, 288 px), and the holder never gets shorter than
    // the viewport.
    const auto rows = (cards.size() + cardColumns - 1) / cardColumns;
    cardHolder.setSize (usableWidth, juce::jmax (cardViewport.getHeight(), rows * cardRowPitch));
}

//==============================================================================
void PresetPanel::buildCategoryTabs()
{
    // Detached from the panel before the array that holds them is cleared.
    for (auto* tab : categoryTabs)
        removeChildComponent (tab);

    categoryTabs.clear();

    juce::StringArray names;

    // Factory categories in order of first appearance, each listed once.
    for (const auto& preset : varnok::getFactoryPresets())
        names.addIfNotAlreadyThere (juce::String::fromUTF8 (preset.category));

    names.add (myPresetsCategory);
    categories = names;

    for (int i = 0; i < categories.size(); ++i)
    {
        auto* tab = categoryTabs.add (std::make_unique<juce::TextButton> (categories[i]));
        // Tabs do not toggle themselves; showCategory sets the toggle state of the selected one.
        tab->setClickingTogglesState (false);
        tab->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1b2330));
        tab->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff2c3646));
        tab->setColour (juce::TextButton::textColourOffId, captionGrey);
        tab->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        // Each tab captures its own index.
        tab->onClick = [this, i] { handleCategoryTabClick (i); };
        addAndMakeVisible (tab);
    }
}

void PresetPanel::selectCategory (int index)
{
    // Out-of-range indices are ignored.
    if (! juce::isPositiveAndBelow (index, categories.size()))
        return;

    showCategory (index);
    repaint();
}

void PresetPanel::showCategory (int index)
{
    selectedCategory = index;
    // Clearing drops the previous cards, which is why deleting a user preset defers its rebuild.
    cards.clear();

    // The last category holds one card per stored name, followed by the save card.
    if (index == categories.size() - 1)
    {
        for (const auto& name : store.getPresetNames())
        {
            auto card = std::make_unique<Card>();
            card->title = name;
            card->accent = userCardAccent;
            card->deletable = true;
            // The name is captured by value, so it still names this card's preset when the
            // callback runs.
            card->onClick = [this, name] { handleUserCardClick (name); };
            card->onDelete = [this, name] { handleUserCardDelete (name); };
            cards.add (std::move (card));
        }

        auto saveCard = std::make_unique<Card>();
        saveCard->title = pick (saveCardText, english);
        saveCard->isSaveCard = true;
        saveCard->onClick = [this] { handleSaveCardClick(); };
        cards.add (std::move (saveCard));
    }
    else
    {
        const auto category = categories[index];
        const auto& table = varnok::getFactoryPresets();

        // k runs over the whole factory table, not over the category, and is the index
        // onFactoryPresetChosen receives.
        for (int k = 0; k < (int) table.size(); ++k)
        {
            if (juce::String::fromUTF8 (table[(size_t) k].category) != category)
                continue;

            auto card = std::make_unique<Card>();
            card->title = juce::String::fromUTF8 (table[(size_t) k].name);
            // The accent comes from the tab's index, so every card in a category shares one
            // colour.
            card->accent = categoryColour (index);
            card->onClick = [this, k] { handleFactoryCardClick (k); };
            cards.add (std::move (card));
        }
    }

    for (auto* card : cards)
    {
        // The title doubles as the component name, so accessibility and tests can find the tile.
        card->setName (card->title);
        cardHolder.addAndMakeVisible (card);
    }

    for (int j = 0; j < categoryTabs.size(); ++j)
        categoryTabs[j]->setToggleState (j == index, juce::dontSendNotification);

    // A newly shown category starts scrolled to the top.
    cardViewport.setViewPosition (0, 0);
    layoutCards();
}

void PresetPanel::setBrowserVisible (bool shouldBeVisible)
{
    cardViewport.setVisible (shouldBeVisible);

    for (auto* tab : categoryTabs)
        tab->setVisible (shouldBeVisible);
}

//==============================================================================
void PresetPanel::handleFactoryCardClick (int index)
{
    // The callback may destroy the panel; the SafePointer then turns null and the panel is not
    // touched again.
    juce::Component::SafePointer<PresetPanel> self (this);

    if (onFactoryPresetChosen)
        onFactoryPresetChosen (index);

    if (self != nullptr)
        hideAndNotifyClose();
}

void PresetPanel::handleUserCardClick (const juce::String& name)
{
    juce::Component::SafePointer<PresetPanel> self (this);

    if (onUserPresetChosen)
        onUserPresetChosen (name);

    if (self != nullptr)
        hideAndNotifyClose();
}

void PresetPanel::handleUserCardDelete (const juce::String& name)
{
    // Deferred: the rebuild after the deletion deletes the very card whose callback is running.
    juce::Component::SafePointer<PresetPanel> self (this);
    // The SafePointer and the name are captured by value and outlive the card.
    juce::MessageManager::callAsync ([self, name] { runDeferredPresetDelete (self, name); });
}

void PresetPanel::runDeferredPresetDelete (juce::Component::SafePointer<PresetPanel> panel, const juce::String& name)
{
    deleteUserPreset (panel, name);
}

void PresetPanel::deleteUserPreset (juce::Component::SafePointer<PresetPanel> panel, const juce::String& name)
{
    // The panel was destroyed before the queued call ran.
    if (panel == nullptr)
        return;

    // A preset that is already gone (a second click on the cross before the first deletion ran)
    // makes the store report false without writing anything; that is no failed write.
    const auto wasListed = panel->store.getPresetNames().contains (name);

    // A failed deletion raises the same alert as a failed save.
    if (! panel->store.deletePreset (name) && wasListed)
        panel->showPresetSaveFailedAlert (panel->english);

    if (panel->onPresetsChanged)
        panel->onPresetsChanged();

    // Checked again because onPresetsChanged may have destroyed the panel.
    if (panel != nullptr)
        panel->showCategory (panel->selectedCategory);
}

//==============================================================================
void PresetPanel::setNameEntryWidgetsVisible (bool shouldBeVisible)
{
    nameEditor.setVisible (shouldBeVisible);
    saveButton.setVisible (shouldBeVisible);
    cancelButton.setVisible (shouldBeVisible);
}

void PresetPanel::beginNameEntry()
{
    nameEntryActive = true;
    // The browser is hidden so that only the name row shows, on the strip that paint draws while
    // nameEntryActive is set.
    setBrowserVisible (false);

    // The editor starts empty, with the prompt and the button text in the current language.
    nameEditor.setText ({}, false);
    nameEditor.setTextToShowWhenEmpty (pick (promptText, english), captionGrey);
    saveButton.setButtonText (pick (saveButtonText, english));

    setNameEntryWidgetsVisible (true);
    // Places the name row, which resized() lays out only while nameEntryActive is set.
    resized();

    nameEditor.toFront (true);
    // Focus goes to the editor so typing, Return and Escape act on it at once.
    nameEditor.grabKeyboardFocus();
    repaint();
}

void PresetPanel::commitNameEntry()
{
    // Surrounding spaces are dropped. A name that is empty after trimming saves nothing and simply
    // returns to the browser.
    const auto name = nameEditor.getText().trim();

    nameEntryActive = false;
    setNameEntryWidgetsVisible (false);

    if (name.isNotEmpty())
    {
        // A failed save raises the alert and still goes on to notify and rebuild.
        if (! store.saveCurrentAs (name))
            showPresetSaveFailedAlert (english);

        juce::Component::SafePointer<PresetPanel> self (this);

        if (onPresetsChanged)
            onPresetsChanged();

        if (self == nullptr)
            return;
    }

    setBrowserVisible (true);
    // Rebuilt so that a newly saved preset shows when the user category is open.
    showCategory (selectedCategory);
    resized();
    repaint();
}

void PresetPanel::cancelNameEntry()
{
    nameEntryActive = false;
    setNameEntryWidgetsVisible (false);

    // The cards are left as they were, since nothing was saved.
    setBrowserVisible (true);
    repaint();
}

void PresetPanel::showPresetSaveFailedAlert (int languageFlag)
{
    // Does nothing when no presenter is set.
    if (presentWarningBox)
        presentWarningBox (makePresetSaveFailedOptions (languageFlag));
}

//==============================================================================
void PresetPanel::mouseUp (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const auto box = getBoxBounds();

    // Releases inside the box are ignored; only those on the dimmed backdrop around it close the
    // panel.
    if (p.x >= box.getX() && p.x < box.getRight() && p.y >= box.getY() && p.y < box.getBottom())
        return;

    hideAndNotifyClose();
}

void PresetPanel::paint (juce::Graphics& g)
{
    const auto box = getBoxBounds();
    const auto boxX = (float) box.getX();
    const auto boxY = (float) box.getY();
    const auto boxW = box.getWidth();
    const auto boxH = box.getHeight();

    // Dims everything behind the panel.
    g.fillAll (backdropColour);

    g.setColour (boxColour);
    g.fillRoundedRectangle (box.toFloat(), 12.0f);

    g.setColour (boxOutlineColour);
    // Offset by half a pixel so the 1 px outline lands on whole pixels.
    g.drawRoundedRectangle (boxX + 0.5f, boxY + 0.5f, (float) juce::jmax (boxW - 1, 0), (float) juce::jmax (boxH - 1, 0),
                            12.0f, 1.0f);

    g.setColour (juce::Colours::white);
    g.setFont (juce::FontOptions (18.0f, juce::Font::bold));
    g.drawText (pick (titleText, english), box.getX() + 20, box.getY() + 14, 300, 26, juce::Justification::centredLeft, true);

    const auto contentH = getContentBounds().getHeight();

    if (! nameEntryActive)
    {
        const auto h44 = juce::jmin (contentH, titleRowHeight);
        g.setColour (separatorColour);
        // A 1 px line between tabs and cards, 176 px into the box: 20 px of padding, the 150 px
        // tab column and 6 px into the 13 px gap. It runs from the end of the title row to the
        // bottom of the content.
        g.fillRect (box.getX() + 176, box.getY() + 20 + h44, 1, contentH - h44);
        return;
    }

    g.setColour (nameEntryStripColour);
    // During name entry, a strip covers the box below its title, 2 px inside its edges, behind the
    // name row.
    g.fillRect (juce::Rectangle<float> (boxX + 2.0f, boxY + 50.0f, (float) juce::jmax (boxW - 4, 0),
                                        (float) juce::jmax (juce::jmax (boxH - 48, 0) - 4, 0)));

    g.setColour (juce::Colours::white);
    g.setFont (juce::FontOptions (14.0f, juce::Font::bold));
    // The prompt starts 30 px above the name row's top and ends 8 px above it.
    g.drawText (pick (promptText, english), getWidth() / 2 - 220, getHeight() / 2 - 48, 440, 22,
                juce::Justification::centredLeft, true);
}
