/*
 * Links the editor's cards and modulation pages to the controller through one ordered list of
 * targets; a target number is an index into that list, whose order is settled in the constructor.
 * Activating a target switches to its page, scrolls it into view and builds controls for its knobs
 * or routes. In the other direction, clicks and page changes leave through the targetClicked and
 * viewChanged callbacks, which connectControllerLink sets. Bounds are measured from the current
 * layout, and an empty rectangle means that the target is not on screen, so a page switch has to
 * be laid out before anything is measured.
 */
#include "editor/ControllerHost.h"

#include "controller/DeviceLink.h"
#include "editor/ControllerControls.h"
#include "lookandfeel/Dim.h"
#include "params/ModulationRoutes.h"
#include "processor/PluginProcessor.h"

#include <algorithm>

using Editor = GranularSynthAudioProcessorEditor;
namespace lc3 = granular::lc3;

namespace
{
using Panel = granular::ModMatrixPanel;

constexpr int matrixColour = 41;

// Rows here are destination numbers counted across all pages, so the scan starts at the page's
// first destination and not at 0.
bool hasRouteOnPage (int source, int page)
{
    const int first = Panel::firstDestinationOf (page);
    for (int row = first; row < first + Panel::destinationCountOf (page); ++row)
        if (granular::modulation::findRoute (source, row) >= 0)
            return true;
    return false;
}

juce::Point<int> centreOf (juce::Rectangle<int> r)
{
    return { r.getX() + r.getWidth() / 2, r.getY() + r.getHeight() / 2 };
}
} // namespace

//==============================================================================
Editor::ControllerHost::ControllerHost (Editor& editorToUse)
    : editor (&editorToUse)
{
    auto& e = *editor;
    // Kind 1 needs the FX page and kind 2 the modulation tab given by page; activateTarget
    // switches no page for kind 0, so such targets keep page -1. Without an explicit name the
    // title's current text is copied.
    auto section = [this] (juce::Label& title, int kind, int colour, int page = -1, juce::String name = {},
                           bool fromSliders = false)
    {
        Target t;
        t.section = &title;
        t.name = name.isNotEmpty() ? name : title.getText();
        t.kind = kind;
        t.page = page;
        t.colour = colour;
        t.frameFromSliders = fromSliders;
        targets.push_back (t);
    };

    section (e.grainCard.title, 0, 97);
    section (e.freezeCard.title, 0, 53);
    section (e.timbreCard.title, 0, 97);
    section (e.pitchCard.title, 0, 97);
    section (e.filterCard.title, 1, 96);
    section (e.bodyCard.title, 1, 96);
    section (e.delayCard.title, 1, 96);
    section (e.chorusCard.title, 1, 96);
    section (e.vibratoCard.title, 1, 96);
    section (e.reverbCard.title, 1, 96);
    section (e.flangerCard.title, 1, 96);

    for (int p = 0; p < 2; ++p)
        for (const int source : Panel::displayOrder)
        {
            // A source without a route on this page would give a target with no controls, so it
            // gets none.
            if (! hasRouteOnPage (source, p))
                continue;
            const juce::String sourceName = granular::modulation::sourceTable[(size_t) source].name;
            auto name = "MATRIX " + juce::String (p + 1) + " " + sourceName;
            // "MATRIX 1 " takes 9 characters, so a source name of up to 8 fits the limit of 17;
            // one of 9 makes 18 and the short form "M1 " is used instead.
            if (name.length() > 17)
                name = "M" + juce::String (p + 1) + " " + sourceName;
            Target t;
            t.name = name;
            t.kind = 2;
            t.page = p;
            t.colour = matrixColour;
            t.matrixSource = source;
            targets.push_back (t);
        }

    // This section shares page 1 with matrix rows. The last argument makes showTargetFrame draw
    // around its title and knobs instead of the whole card.
    section (e.matrixCard.freezeTitle, 2, matrixColour, 1, "M2 FREEZE ATK DEC", true);
    section (e.windowCard.title, 2, matrixColour, 2, "WINDOW");
    section (e.lfoCards[0].title, 2, matrixColour, 3, "LFO 1");
    section (e.lfoCards[1].title, 2, matrixColour, 4, "LFO 2");
    section (e.randomCard.title, 2, matrixColour, 5, "RANDOM");
    section (e.cloudEnvCards[0].title, 2, matrixColour, 6, "CLOUD ENVELOPE 1");
    section (e.cloudEnvCards[1].title, 2, matrixColour, 7, "CLOUD ENVELOPE 2");
    section (e.morphCard.title, 2, matrixColour, 8, "SCENE MORPH");

    // Every main and FX card needs its place for the sort.
    const bool switched = ! e.fxPageShown || e.sequencePageShown;
    // The page flags are kept so that the view the user had open can be put back once the
    // positions have been compared.
    const bool fx = e.fxPageShown, sequence = e.sequencePageShown;
    const int tab = e.modulationTab;
    if (switched)
    {
        e.fxPageShown = true;
        e.sequencePageShown = false;
        relayout();
    }

    std::stable_sort (targets.begin(), targets.end(),
                      [] (const Target& a, const Target& b)
                      {
                          // Kind decides first. Kind 2 targets compare as equal among themselves,
                          // and the stable sort then keeps the order they were added in, page by
                          // page. notifyViewChanged relies on this, because it describes a page by
                          // its first and last target.
                          if (a.kind != b.kind)
                              return a.kind < b.kind;
                          if (a.kind == 2 || a.section == nullptr || b.section == nullptr)
                              return false;
                          const auto pa = a.section->getPosition(), pb = b.section->getPosition();
                          // Titles less than 9 pixels apart in height count as one row and go from
                          // left to right: y 100 and 104 compare by x, while 100 and 109 compare
                          // by y.
                          if (std::abs (pa.y - pb.y) >= 9)
                              return pa.y < pb.y;
                          return pa.x < pb.x;
                      });

    if (switched)
    {
        // Positions are no longer needed, so the saved view returns and is laid out again.
        e.fxPageShown = fx;
        e.sequencePageShown = sequence;
        e.modulationTab = tab;
        relayout();
    }

    // The second argument includes nested children, so mouseDown also hears clicks on titles,
    // knobs and matrix cells and has to tell them apart by the event's component.
    e.cardContent.addMouseListener (this, true);
}

Editor::ControllerHost::~ControllerHost()
{
    // The component keeps a plain pointer to its listener, so it must be removed here, while the
    // card content still exists.
    editor->cardContent.removeMouseListener (this);
    targetClicked = nullptr;
    viewChanged = nullptr;
}

// Page switches made by this host all pass through here, so keepLayoutScale is set ahead of each
// layout they cause.
void Editor::ControllerHost::relayout()
{
    editor->keepLayoutScale = true;
    editor->resized();
}

int Editor::ControllerHost::getCurrentTrack() const
{
    return juce::jlimit (0, 3, editor->audioProcessor.activeTrack.load());
}

void Editor::ControllerHost::selectTrack (int track)
{
    // A track outside 0 to 3 is ignored, and choosing the current one again does not reach the
    // editor.
    if (track < 0 || track > 3 || track == getCurrentTrack())
        return;
    editor->selectTrack (track);
}

lc3::TargetInfo Editor::ControllerHost::getTargetInfo (int target) const
{
    if (! inRange (target))
        return { {}, 0, 3 };
    const auto& t = targets[(size_t) target];
    return { t.name, t.kind, t.colour };
}

//==============================================================================
juce::Rectangle<int> Editor::ControllerHost::getTargetBounds (int target) const
{
    if (! inRange (target))
        return {};
    const auto& t = targets[(size_t) target];
    if (t.section != nullptr)
    {
        const auto* label = t.section;
        if (! label->isVisible() || label->getWidth() <= 0 || label->getHeight() <= 0)
            return {};
        // A section has no frame of its own: it takes that of the first card whose frame contains
        // the centre of its title. Two titles on one card therefore get the same bounds, and
        // findTargetSliders has to divide the knobs between them.
        const auto centre = centreOf (label->getBounds());
        for (auto* card : editor->cards())
            if (const auto frame = card->getFrame(); ! frame.isEmpty() && frame.contains (centre))
                return frame;
        return {};
    }
    return getMatrixRowBounds (t);
}

juce::Rectangle<int> Editor::ControllerHost::getMatrixRowBounds (const Target& t) const
{
    // The panel shows the sources as rows: a source's page is its row of
    // cells with the source's name at its left.
    auto& e = *editor;
    const auto* panel = e.matrixCard.panel.get();
    // A matrix row counts as shown only while its own page is the open modulation tab and neither
    // the FX nor the sequence page covers it.
    if (panel == nullptr || ! panel->isVisible() || e.fxPageShown || e.sequencePageShown || t.page != e.modulationTab)
        return {};
    juce::Rectangle<int> u;
    const int first = panel->pageFirst();
    for (int row = first; row < first + panel->pageCount(); ++row)
        if (const auto* cell = panel->cellFor (t.matrixSource, row);
            cell != nullptr && cell->isVisible() && ! cell->getBounds().isEmpty())
            u = u.isEmpty() ? cell->getBounds() : u.getUnion (cell->getBounds());
    if (u.isEmpty())
        return {};
    const auto& name = panel->getSourceLabel (t.matrixSource);
    if (name.isVisible() && ! name.getBounds().isEmpty())
        u = u.getUnion (name.getBounds());
    // Cell and label bounds are relative to the panel, so they are converted to card content
    // coordinates, the same space as the card frames, and widened by 2 pixels on each side.
    return e.cardContent.getLocalArea (panel, u).expanded (2);
}

std::vector<juce::Slider*> Editor::ControllerHost::findTargetSliders (int target) const
{
    std::vector<juce::Slider*> result;
    const auto r = getTargetBounds (target);
    // A target outside the list has empty bounds, so the first test also protects the index in the
    // second.
    if (r.isEmpty() || targets[(size_t) target].section == nullptr)
        return result;

    // Collected once, before the knob loop, because several sections can lie on one card and
    // compete for the same knob.
    std::vector<std::pair<int, juce::Rectangle<int>>> candidates;
    for (int i = 0; i < (int) targets.size(); ++i)
        if (targets[(size_t) i].section != nullptr)
            if (auto b = getTargetBounds (i); ! b.isEmpty())
                candidates.emplace_back (i, b);

    for (const auto& knob : editor->knobs)
    {
        // Knob bounds are relative to the parent, so they can be compared with the frames only
        // when the knob sits directly on the card content.
        if (! knob->isVisible() || knob->getWidth() <= 0 || knob->getHeight() <= 0
            || knob->getParentComponent() != &editor->cardContent)
            continue;
        const auto centre = centreOf (knob->getBounds());
        if (! r.contains (centre))
            continue;
        int owner = -1, ownerX = 0;
        for (const auto& [i, b] : candidates)
        {
            const int x = targets[(size_t) i].section->getX();
            // The owner is the section whose title starts furthest right without passing the
            // knob's centre, with 1 pixel of slack. With titles at x 10 and 200 in one frame, a
            // knob centred at 150 belongs to the first and one at 230 to the second.
            if (b.contains (centre) && x <= centre.x + 1 && (owner < 0 || x > ownerX))
            {
                owner = i;
                ownerX = x;
            }
        }
        // A knob to the left of every title has no owner and stays with each target whose frame
        // contains it.
        if (owner >= 0 && owner != target)
            continue;
        result.push_back (knob.get());
    }
    std::stable_sort (result.begin(), result.end(),
                      [] (const juce::Slider* a, const juce::Slider* b) { return readingOrderLess (*a, *b); });
    return result;
}

bool Editor::ControllerHost::readingOrderLess (const juce::Component& a, const juce::Component& b)
{
    const int ca = a.getY() + a.getHeight() / 2, cb = b.getY() + b.getHeight() / 2;
    // Centres no further apart than half the smaller height, and at least 4 pixels, count as one
    // row. Heights of 60 and 40 give 20: centres at 100 and 115 are ordered by x, at 100 and 121
    // by height.
    const int t = juce::jmax (4, juce::jmin (a.getHeight(), b.getHeight()) / 2);
    if (std::abs (ca - cb) > t)
        return ca < cb;
    return a.getX() + a.getWidth() / 2 < b.getX() + b.getWidth() / 2;
}

lc3::ControlList Editor::ControllerHost::createTargetControls (int target)
{
    lc3::ControlList list;
    if (! inRange (target))
        return list;
    // Targets without a title section are the matrix rows, whose controls come from routes and not
    // from knobs.
    if (targets[(size_t) target].section == nullptr)
        return createMatrixControls (target);
    auto& tree = editor->audioProcessor.getValueTreeState();
    for (auto* slider : findTargetSliders (target))
    {
        // The caption gives the control its name, so a slider of another type ends up with an
        // empty one. The unit comes from the parameter whose ID equals the slider's component ID,
        // and stays empty if there is none.
        auto* knob = dynamic_cast<WheelTamedSlider*> (slider);
        juce::String unit;
        if (auto* p = tree.getParameter (slider->getComponentID()))
            unit = p->getLabel().trim();
        list.push_back (
            std::make_unique<lc3::SliderControl> (*slider, knob != nullptr ? &knob->caption : nullptr, unit));
    }
    return list;
}

lc3::ControlList Editor::ControllerHost::createMatrixControls (int target)
{
    lc3::ControlList list;
    auto* panel = editor->matrixCard.panel.get();
    // Controls are made just for a row that is on screen, so the page switch in activateTarget has
    // to come first.
    if (panel == nullptr || getTargetBounds (target).isEmpty())
        return list;
    const auto& t = targets[(size_t) target];
    auto& tree = editor->audioProcessor.getValueTreeState();
    bool any = false;
    const int first = Panel::firstDestinationOf (t.page);
    for (int row = first; row < first + Panel::destinationCountOf (t.page); ++row)
    {
        const int route = granular::modulation::findRoute (t.matrixSource, row);
        if (route < 0)
        {
            list.push_back (nullptr); // keeps the encoders of the rows after it in place
            continue;
        }
        list.push_back (std::make_unique<lc3::MatrixCellControl> (
            tree, granular::modulation::routeTable[(size_t) route].id, panel, row));
        any = true;
    }
    // A list of nothing but gaps is emptied, so callers can take an empty list to mean that there
    // is nothing to control.
    if (! any)
        list.clear();
    return list;
}

lc3::ControlList Editor::ControllerHost::activateTarget (int target)
{
    if (! inRange (target))
        return {};
    auto& e = *editor;
    const auto& t = targets[(size_t) target];
    // The page is switched and laid out before the bounds are read below; on a hidden page they
    // would be empty, and neither the scrolling nor the controls would work.
    if (t.kind == 1 && (! e.fxPageShown || e.sequencePageShown))
    {
        e.fxPageShown = true;
        e.sequencePageShown = false;
        relayout();
    }
    else if (t.kind == 2 && (e.fxPageShown || e.sequencePageShown || e.modulationTab != t.page))
    {
        e.fxPageShown = false;
        e.sequencePageShown = false;
        e.modulationTab = juce::jlimit (0, 8, t.page);
        relayout();
    }

    const auto r = getTargetBounds (target);
    if (! r.isEmpty())
    {
        auto& viewport = e.cardViewport;
        const auto view = viewport.getViewArea();
        if (! view.contains (r))
        {
            // Normally the target's top is placed 4 pixels below the view's edge. If it fits and
            // lies below the view, its bottom is aligned instead: with a view of height 400 at y 0
            // and a target from 500 to 600, top becomes 600 - 400 + 4 = 204.
            int top = r.getY() - 4;
            if (view.getHeight() >= r.getHeight() && r.getBottom() > view.getBottom())
                top = r.getBottom() - view.getHeight() + 4;
            viewport.setViewPosition (view.getX(), juce::jmax (0, top));
        }
    }
    return createTargetControls (target);
}

//==============================================================================
std::unique_ptr<lc3::Control> Editor::ControllerHost::createMixerControl (int encoder, bool sends)
{
    auto& processor = editor->audioProcessor;
    auto& tree = processor.getValueTreeState();
    // Encoders 0 to 3 switch between bus sends and track pans with the sends flag; 8 to 12 ignore
    // it, and the remaining numbers give null. Encoder 0 is "S1 Send 1" or "T1 Pan Center".
    if (encoder >= 0 && encoder <= 3)
    {
        const juce::String n (encoder + 1);
        if (sends)
            return std::make_unique<lc3::GlobalParamControl> (tree, "busSend" + n + "Db", "S" + n + " Send " + n,
                                                              "S" + n);
        return std::make_unique<lc3::TrackParamControl> (processor, encoder, "panCenter", "T" + n + " Pan Center",
                                                         "T" + n + " Pan", true);
    }
    if (encoder >= 8 && encoder <= 11)
    {
        // Labels count from 1 and tracks from 0, so encoder 8 is named "T1" and drives track 0.
        const juce::String n (encoder - 7);
        return std::make_unique<lc3::TrackParamControl> (processor, encoder - 8, "mainCloudVolumeDb",
                                                         "T" + n + " Volume", "T" + n, false);
    }
    if (encoder == 12)
        return std::make_unique<lc3::GlobalParamControl> (tree, "masterGainDb", "MST Master Gain", "MST");
    return nullptr;
}

int Editor::ControllerHost::getTargetForButton (int button) const
{
    if (button < 0 || button > 7)
        return -1;
    auto& e = *editor;
    // Buttons are matched by title because the sort decides the target numbers. The two null
    // entries hold the places of buttons 5 and 6, which the loop handles before it looks at this
    // table.
    const juce::Label* sections[] = { &e.grainCard.title,
                                      &e.freezeCard.title,
                                      &e.filterCard.title,
                                      &e.bodyCard.title,
                                      &e.delayCard.title,
                                      nullptr,
                                      nullptr,
                                      &e.lfoCards[0].title };
    for (int i = 0; i < (int) targets.size(); ++i)
    {
        const auto& t = targets[(size_t) i];
        if (button == 5 || button == 6)
        {
            // Button 5 finds the first matrix row of page 0 and button 6 that of page 1.
            if (t.matrixSource >= 0 && t.page == button - 5)
                return i;
        }
        else if (t.section == sections[button])
            return i;
    }
    return -1;
}

//==============================================================================
void Editor::ControllerHost::showTargetFrame (int target)
{
    auto& e = *editor;
    // Made on first use and added hidden, so it becomes visible only once there are bounds to
    // show.
    if (e.controllerFrame == nullptr)
    {
        e.controllerFrame = std::make_unique<ControllerFrame>();
        e.cardContent.addChildComponent (*e.controllerFrame);
    }
    auto& frame = *e.controllerFrame;

    juce::Rectangle<int> bounds;
    // A negative target stands for none and leads to the hidden frame at the end.
    const auto r = target >= 0 ? getTargetBounds (target) : juce::Rectangle<int>();
    if (! r.isEmpty())
    {
        const auto& t = targets[(size_t) target];
        if (t.frameFromSliders && t.section != nullptr)
        {
            auto u = t.section->getBounds();
            for (auto* slider : findTargetSliders (target))
            {
                if (! slider->getBounds().isEmpty())
                    u = u.getUnion (slider->getBounds());
                if (auto* knob = dynamic_cast<WheelTamedSlider*> (slider))
                    if (! knob->caption.getBounds().isEmpty())
                        u = u.getUnion (knob->caption.getBounds());
            }
            // The margin of 4 pixels is cut off at the card's frame. With knobs from x 50 to 150
            // on a card from 48 to 400, left is max(46, 48) = 48 and right is min(400, 154) = 154.
            const int left = juce::jmax (u.getX() - 4, r.getX()), right = juce::jmin (r.getRight(), u.getRight() + 4);
            const int top = juce::jmax (u.getY() - 4, r.getY()), bottom = juce::jmin (r.getBottom(), u.getBottom() + 4);
            if (right - left >= 0 && bottom - top >= 0)
                bounds = { left, top, right - left, bottom - top };
        }
        else
        {
            bounds = r;
        }
    }

    if (bounds.getWidth() > 0 && bounds.getHeight() > 0)
    {
        if (frame.getBounds() != bounds)
            frame.setBounds (bounds);
        if (! frame.isVisible())
            frame.setVisible (true);
        // Raised on each call so that it stays above the cards and knobs; false leaves the
        // keyboard focus where it is.
        frame.toFront (false);
    }
    else
    {
        frame.setVisible (false);
    }
}

void Editor::ControllerHost::mouseDown (const juce::MouseEvent& event)
{
    if (! targetClicked || event.eventComponent == nullptr || ! event.mods.isLeftButtonDown()
        || event.mods.isRightButtonDown())
        return;
    auto& e = *editor;
    auto* clicked = event.eventComponent;

    if (auto* panel = e.matrixCard.panel.get(); panel != nullptr && (clicked == panel || panel->isParentOf (clicked)))
    {
        // Only a source's name chooses its page; a click on a cell edits the cell.
        const auto position = event.getEventRelativeTo (panel).getPosition();
        for (int i = 0; i < (int) targets.size(); ++i)
        {
            const auto& t = targets[(size_t) i];
            // One source can have a target on both matrix pages with the same label, and the
            // bounds test picks the one whose page is open.
            if (t.matrixSource >= 0 && ! getTargetBounds (i).isEmpty()
                && panel->getSourceLabel (t.matrixSource).getBounds().contains (position))
            {
                targetClicked (i, 0);
                return;
            }
        }
        return;
    }

    for (int i = 0; i < (int) targets.size(); ++i)
        if (targets[(size_t) i].section == clicked && ! getTargetBounds (i).isEmpty())
        {
            targetClicked (i, 0);
            return;
        }

    // The blocks are drawn by click-through cards: a click on a block lands on the card content.
    if (clicked != &e.cardContent)
        return;

    // Uses the same rule as findTargetSliders: among the sections around the click, the title
    // furthest right that starts no later than the click wins.
    const auto position = event.getEventRelativeTo (&e.cardContent).getPosition();
    int chosen = -1, chosenX = 0, firstContaining = -1;
    for (int i = 0; i < (int) targets.size(); ++i)
    {
        const auto& t = targets[(size_t) i];
        if (t.section == nullptr || ! getTargetBounds (i).contains (position))
            continue;
        if (firstContaining < 0)
            firstContaining = i;
        const int x = t.section->getX();
        if (x <= position.x + 1 && (chosen < 0 || x > chosenX))
        {
            chosen = i;
            chosenX = x;
        }
    }
    // A click to the left of every title still chooses a target, namely the first section whose
    // frame contains it.
    if (chosen < 0)
        chosen = firstContaining;
    if (chosen >= 0)
        targetClicked (chosen, 0);
}

void Editor::ControllerHost::notifyViewChanged()
{
    auto& e = *editor;
    if (! viewChanged || e.sequencePageShown || targets.empty())
        return;
    int first = -1, last = -1;
    for (int i = 0; i < (int) targets.size(); ++i)
    {
        const auto& t = targets[(size_t) i];
        // Main cards do not count as part of a view, so the reported range covers either the FX
        // targets or those of the open modulation tab.
        const bool inView = e.fxPageShown ? t.kind == 1 : (t.kind == 2 && t.page == e.modulationTab);
        if (! inView)
            continue;
        if (first < 0)
            first = i;
        last = i;
    }
    if (first >= 0)
        viewChanged (first, last);
}

//==============================================================================
Editor::ControllerFrame::ControllerFrame() { setInterceptsMouseClicks (false, false); }

void Editor::ControllerFrame::paint (juce::Graphics& g)
{
    g.setColour (granular::dim::toneColour (granular::dim::findTone (this), juce::Colour (0xFFFF9A3Cu)));
    // The half-pixel inset keeps the 1 pixel line inside the component: at width 100 it runs from
    // 0.5 to 99.5 and its stroke covers 0 to 100.
    g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (0, getWidth() - 1), (float) juce::jmax (0, getHeight() - 1),
                            2.0f, 1.0f);
}

//==============================================================================
void Editor::startControllerLink()
{
    // Inside a plugin host no link is started here.
    if (audioProcessor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        connectControllerLink (nullptr);
}

void Editor::connectControllerLink (granular::lc3::DeviceLayer* layer)
{
    if (controllerHost == nullptr)
        controllerHost = std::make_unique<ControllerHost> (*this);
    // The old link is destroyed before the new one is built, so the two never exist together. The
    // link is given a plain pointer to the host, which therefore has to outlive it.
    controllerLink.reset();
    controllerLink = std::make_unique<granular::lc3::DeviceLink> (controllerHost.get(), layer);

    // The callbacks look up controllerLink when they run, so a replaced or removed link does not
    // leave them with an old pointer.
    controllerHost->targetClicked = [this] (int target, int controlIndex)
    {
        if (controllerLink != nullptr)
            controllerLink->surface.followEditorTarget (target, controlIndex);
    };
    controllerHost->viewChanged = [this] (int first, int last)
    {
        // A target within the range shown is kept. On the FX page the range is 4 to 10, after the
        // 4 main cards, so target 6 stays while target 2 moves to 4.
        if (controllerLink != nullptr
            && (controllerLink->surface.target < first || controllerLink->surface.target > last))
            controllerLink->surface.followEditorTarget (first, 0);
    };
}

void Editor::notifyViewChanged()
{
    // Nothing happens until connectControllerLink has created the host.
    if (controllerHost != nullptr)
        controllerHost->notifyViewChanged();
}
