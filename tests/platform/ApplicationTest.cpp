// The application object: its main form, its message loop and its forms.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include "Application.h"
#include "Form.h"

namespace {

// Binds OnCreate in its constructor, as a form's layout does.
class LayoutForm : public TForm {
public:
    explicit LayoutForm(TComponent* owner) : TForm(owner) {
        OnCreate = [this](TObject* sender) {
            EXPECT_EQ(sender, this);
            ++creates;
        };
    }
    int creates = 0;
};

TEST(Application, ProcessMessagesHandlesWhatIsPendingAndReturns) {
    int handled = 0;
    for (int i = 0; i < 3; ++i) QMetaObject::invokeMethod(qApp, [&] { ++handled; }, Qt::QueuedConnection);
    Application->ProcessMessages();
    EXPECT_EQ(handled, 3);
    Application->ProcessMessages();  // nothing pending: returns all the same
}

// Runs last in this program: afterwards the application is terminated.
TEST(Application, RunShowsTheMainFormUntilItClosesAndDestroyFormsRunsOnDestroy) {
    LayoutForm* main = nullptr;
    LayoutForm* second = nullptr;
    Application->CreateForm(main);
    Application->CreateForm(second);
    ASSERT_EQ(Application->MainForm(), main);
    EXPECT_EQ(main->creates, 1);
    EXPECT_EQ(second->creates, 1);

    bool shownWhileRunning = false;
    QTimer::singleShot(0, [&] {
        shownWhileRunning = main->Showing();
        main->Close();  // the user closes the window
    });
    Application->Run();
    EXPECT_TRUE(shownWhileRunning);
    EXPECT_FALSE(main->Showing());
    EXPECT_FALSE(second->Showing());

    std::vector<TObject*> destroyed;
    main->OnDestroy = second->OnDestroy = [&](TObject* sender) { destroyed.push_back(sender); };
    Application->DestroyForms();
    EXPECT_EQ(destroyed, (std::vector<TObject*>{second, main}));
    EXPECT_EQ(Application->MainForm(), nullptr);
    EXPECT_EQ(Application->ComponentCount(), 0);
}

}  // namespace
