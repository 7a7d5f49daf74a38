// Who frees whom: owners and their components, forms and their controls,
// containers and their children.
#include <gtest/gtest.h>

#include <QWidget>
#include <string>
#include <vector>

#include "Button.h"
#include "Form.h"
#include "Panel.h"

namespace {

// Writes its name into a log when it is destroyed.
class LoggedComponent : public TComponent {
public:
    // The log is borrowed, not owned, and must outlive the component, because the destructor
    // writes to it.
    LoggedComponent(TComponent* owner, std::string name, std::vector<std::string>* log)
        : TComponent(owner), log_(log) {
        Name = std::move(name);
    }
    // Runs before the base class destructor, so Name still exists and the components owned by this
    // one are not yet freed.
    ~LoggedComponent() override { log_->push_back(Name); }

private:
    std::vector<std::string>* log_;
};

TEST(Ownership, OwnerFreesWhatItOwnsLastCreatedFirst) {
    std::vector<std::string> log;
    auto* owner = new TComponent(nullptr);
    new LoggedComponent(owner, "a", &log);
    auto* b = new LoggedComponent(owner, "b", &log);
    new LoggedComponent(b, "b1", &log);
    new LoggedComponent(owner, "c", &log);
    // b1 belongs to b and is not counted here: an owner counts only its direct components.
    ASSERT_EQ(owner->ComponentCount(), 3);
    delete owner;
    // b's own destructor runs before it frees what it owns.
    EXPECT_EQ(log, (std::vector<std::string>{"c", "b", "b1", "a"}));
}

TEST(Ownership, FreeingAnOwnedComponentRemovesItFromItsOwner) {
    std::vector<std::string> log;
    auto* owner = new TComponent(nullptr);
    new LoggedComponent(owner, "a", &log);
    auto* b = new LoggedComponent(owner, "b", &log);
    new LoggedComponent(owner, "c", &log);
    // The owner must forget b at once, or deleting the owner below would free it a second time.
    Free(b);
    ASSERT_EQ(owner->ComponentCount(), 2);
    EXPECT_EQ(owner->Components(0)->Name, "a");
    EXPECT_EQ(owner->Components(1)->Name, "c");
    delete owner;
    // b comes first, from its own Free; the two others follow when the owner goes, last created
    // first.
    EXPECT_EQ(log, (std::vector<std::string>{"b", "c", "a"}));
}

TEST(Ownership, FreeingAFormRunsOnDestroyWhileItsControlsExistThenFreesThem) {
    auto* form = new TForm(nullptr);
    auto* panel = new TPanel(form);
    panel->SetParent(form);
    auto* button = new TButton(form);
    button->SetParent(panel);
    std::vector<std::string> log;
    // Created last, so it is the first that the form would free. Its entry after "OnDestroy" shows
    // that the handler runs before the freeing starts.
    new LoggedComponent(form, "last", &log);

    // No count can be -1, so a handler that never ran would show.
    int controlsAtDestroy = -1;
    bool buttonHadWidget = false;
    form->OnDestroy = [&](TObject* sender) {
        EXPECT_EQ(sender, form);
        controlsAtDestroy = form->ControlCount();
        buttonHadWidget = button->Widget() != nullptr && panel->ControlCount() == 1;
        log.push_back("OnDestroy");
    };
    Free(form);
    // The form counts its direct children only: the panel, not the button inside it.
    EXPECT_EQ(controlsAtDestroy, 1);
    EXPECT_TRUE(buttonHadWidget);
    EXPECT_EQ(log, (std::vector<std::string>{"OnDestroy", "last"}));
}

TEST(Ownership, FreeingAContainerDetachesItsChildrenWhichTheirOwnerFreesLater) {
    auto* form = new TForm(nullptr);
    auto* panel = new TPanel(form);
    panel->SetParent(form);
    auto* button = new TButton(form);
    button->SetParent(panel);
    ASSERT_NE(button->Widget(), nullptr);

    // The panel is the button's parent, but the form is its owner. The button object therefore
    // survives, without a parent and without a widget.
    Free(panel);
    EXPECT_EQ(button->Parent(), nullptr);
    EXPECT_EQ(button->Widget(), nullptr);
    // The panel has left the form's list, and only the button remains.
    EXPECT_EQ(form->ComponentCount(), 1);

    // Placed again, the button gets a new widget on the form.
    button->SetParent(form);
    ASSERT_NE(button->Widget(), nullptr);
    EXPECT_EQ(button->Widget()->parentWidget(), form->Widget());
    Free(form);  // frees the button once, its widget once
}

TEST(Ownership, AControlFreedByItselfLeavesItsParent) {
    auto* form = new TForm(nullptr);
    auto* a = new TButton(form);
    auto* b = new TButton(form);
    a->SetParent(form);
    b->SetParent(form);
    ASSERT_EQ(form->ControlCount(), 2);
    delete a;
    ASSERT_EQ(form->ControlCount(), 1);
    EXPECT_EQ(form->Controls(0), b);
    // The Qt widget of a must go together with the control, leaving only the widget of b directly
    // under the form.
    EXPECT_EQ(form->Widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 1);
    Free(form);
}

}  // namespace
