/*
 * Tests the About window from outside: its layout, texts, fonts, keyboard handling, link and skin
 * colours. Each test gets a fresh window over a visible owner, with the link's opener and the
 * error reporter replaced by recorders. Tests that depend on focus, activation or final placement
 * call showActive() first, and then send keys, clicks or hover events and look at the window's
 * public child widgets. The hooks are process-wide, so the fixture takes them back after every
 * test.
 */
#include <QApplication>
#include <QCursor>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "forms/AboutWindow.h"
#include "kit/widgets/ErrorReport.h"
#include "kit/widgets/WebLabel.h"
#include "theme/SkinManager.h"
#include "theme/Theme.h"

namespace {

// The expected text, kept apart from the window's own copy. The comparison is exact, so the spaces
// that end the second and fourth lines count.
const QStringList aboutLines{
    QStringLiteral("Данную программу я написал для себя и делюсь со всеми абсолютно безвозмездно."),
    QStringLiteral("Она предназначена помочь организовать хоть какой-то учет своих радиодеталей, "),
    QStringLiteral("чтобы не перебирать свои пожитки и каждый раз при необходимости искать(хотя это приятно),"),
    QStringLiteral("думать если это у меня это, а может купить еще и т.д. А потом найти случайно "),
    QStringLiteral("после покупки еще штук 20 деталей где-то в своих коробочках + время простоя проекта появляется."),
    QStringLiteral("Ну и можно прикрепить пару изображений (как выглядит и распиновку) - это полезно."),
    QStringLiteral("В общем пользуйтесь на здоровье!!!))"),
    QStringLiteral("Все что я попрошу, так это подписаться на мой youtube канал"),
};

// Owns the window under test through a raw pointer, which a test may delete and replace as long as
// form ends up pointing to a live window or null.
class AboutWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        opened.clear();
        reports.clear();
        widgets::WebLabel::setOpener([this](const QUrl& url) {
            opened << url;
            return openSucceeds;
        });
        widgets::setErrorReporter([this](const QString& text) { reports << text; });
        // A known place and size for the owner, which the centring checks measure against. It is
        // shown before the window is created on top of it.
        owner.setGeometry(100, 80, 900, 700);
        owner.show();
        form = new AboutWindow(&owner);
    }
    void TearDown() override
    {
        // The window is deleted while its owner still exists, which also takes it off the owner's
        // child list, so the owner's destructor does not delete it a second time. The hooks are
        // cleared after it because their lambdas point into this fixture.
        delete form;
        widgets::WebLabel::setOpener({});
        widgets::setErrorReporter({});
    }
    // Shown the way the program shows it, and with the keyboard.
    void showActive()
    {
        form->open();
        form->activateWindow();
        // A failed ASSERT here leaves only this helper, not the calling test. The wait for the
        // focus ends after 2 seconds and its result is dropped, so a test that relies on the focus
        // has to check it itself.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));
        (void)QTest::qWaitFor([this] { return QApplication::focusWidget() == form->okButton; }, 2000);
    }

    QWidget owner;
    AboutWindow* form = nullptr;
    QList<QUrl> opened;
    QStringList reports;
    bool openSucceeds = true;
};

} // namespace

TEST_F(AboutWindowTest, WindowAndControls)
{
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Справка/О программе"));
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(form->windowIcon().isNull());
    showActive();
    // 637 wide, or as wide as the text needs where the face is wider than Tahoma's own.
    const int width = std::max(637, form->textLabel->x() + form->textLabel->width() + 8);
    // The 8 added to the label's right edge is the margin. A label 700 wide at x = 16 gives
    // 16+700+8 = 724, while one of 600 gives 624 and the 637 stands.
    EXPECT_EQ(form->size(), QSize(width, 217));
    EXPECT_NE(form->minimumSize(), form->maximumSize()) << "the window may be resized";

    EXPECT_EQ(form->textLabel->objectName(), QStringLiteral("textLabel"));
    EXPECT_EQ(form->textLabel->pos(), QPoint(16, 16));
    EXPECT_EQ(form->channelLink->pos(), QPoint(16, 168));
    // The button is placed from the right: 83 is its width of 75 plus the margin of 8.
    EXPECT_EQ(form->okButton->geometry(), QRect(width - 83, 184, 75, 25));
    EXPECT_EQ(form->okButton->text(), QStringLiteral("Ok"));
    // With neither flag set, the dialog has no default button to pass Return to. KeysAndButtons
    // covers Return with the focus on Ok.
    EXPECT_FALSE(form->okButton->autoDefault());
    EXPECT_FALSE(form->okButton->isDefault());
    EXPECT_EQ(form->textLabel->font().pixelSize(), 13);
    EXPECT_FALSE(form->textLabel->font().bold());
    EXPECT_EQ(form->channelLink->font().pixelSize(), 16);
    EXPECT_TRUE(form->channelLink->font().bold());
    EXPECT_EQ(form->channelLink->cursor().shape(), Qt::PointingHandCursor);
    // The fonts as drawn, not only as asked for.
    if (theme::registerFonts()) {
        // QFontInfo tells which font was really matched, while QFont only repeats the request.
        // Where the fonts could not be registered a substitute would be matched, so these checks
        // are skipped there.
        for (QWidget* w : {static_cast<QWidget*>(form->textLabel), static_cast<QWidget*>(form->channelLink)}) {
            const QFontInfo drawn(w->font());
            // The link is bold, from a face whose strokes look bold at 16 px when Tahoma's do not.
            const QString family = w == form->channelLink ? theme::tahoma(16, true).family() : QStringLiteral("Tahoma");
            EXPECT_EQ(drawn.family(), family) << w->objectName().toStdString();
            EXPECT_EQ(drawn.bold(), w == form->channelLink) << w->objectName().toStdString();
        }
    }

    // Resizing moves nothing.
    form->resize(800, 400);
    // width is still the value computed before the resize, so the button must not have followed
    // the new right edge.
    EXPECT_EQ(form->okButton->pos(), QPoint(width - 83, 184));
    EXPECT_EQ(form->channelLink->pos(), QPoint(16, 168));

    // The limit is loose because the window has just grown from its top-left corner. From 637x217
    // to 800x400 the centre moves by about 82 across and 92 down, 174 in all, which leaves some
    // room below 200.
    const QPoint centre = form->frameGeometry().center();
    EXPECT_LE((centre - owner.frameGeometry().center()).manhattanLength(), 200) << "shown over its owner";
}

TEST_F(AboutWindowTest, CentredOverTheOwnerTheFirstTimeThenWhereLeft)
{
    showActive();
    // Two pixels of slack cover the halving of odd sizes.
    EXPECT_LE((form->frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 2);
    const QPoint first = form->pos();
    // The same window object is closed and opened again, not a new one, so this checks that its
    // position survives being hidden. The second round moves it first, to tell a remembered place
    // from a repeated centring that happens to agree.
    form->close();
    showActive();
    EXPECT_EQ(form->pos(), first);
    form->move(first + QPoint(30, 20));
    form->close();
    showActive();
    EXPECT_EQ(form->pos(), first + QPoint(30, 20));
}

TEST_F(AboutWindowTest, LabelShowsTheEightLinesExactly)
{
    const QString text = form->textLabel->text();
    // join() puts a separator only between lines, so eight lines hold seven CR LF pairs and end
    // without one.
    EXPECT_EQ(text, aboutLines.join(QStringLiteral("\r\n")));
    EXPECT_EQ(text.split(QStringLiteral("\r\n")).size(), 8);
    EXPECT_EQ(text.count(u'\n'), 7);
    EXPECT_EQ(text.count(u'\r'), 7);
    EXPECT_FALSE(text.endsWith(u'\n'));
    EXPECT_EQ(form->textLabel->textFormat(), Qt::PlainText);
    EXPECT_FALSE(form->textLabel->wordWrap());

    // Sized to its text: eight lines high, as wide as the longest one.
    const QFontMetrics fm(form->textLabel->font());
    // Eight lines take eight line spacings less the leading after the last one, which is added
    // back before dividing. With a spacing of 18 and a leading of 2 the label is 142 high, and
    // (142+2)/18 = 8.
    const int lines = (form->textLabel->height() + fm.leading()) / fm.lineSpacing();
    EXPECT_EQ(lines, 8);
    int widest = 0;
    for (const QString& line : aboutLines) widest = std::max(widest, fm.horizontalAdvance(line));
    EXPECT_GE(form->textLabel->width(), widest);
    EXPECT_LE(form->textLabel->x() + form->textLabel->width(), form->width()) << "fits the window";
    EXPECT_GE(form->width(), 637);
    // QRect::right() is x + width - 1, so a button 75 wide at width - 83 has its right at width -
    // 9.
    EXPECT_EQ(form->okButton->geometry().right(), form->width() - 9) << "Ok stays at the right edge";
}

TEST_F(AboutWindowTest, OkHasTheFocusAndIsTheOnlyStop)
{
    showActive();
    EXPECT_EQ(QApplication::focusWidget(), form->okButton);
    EXPECT_EQ(form->textLabel->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(form->channelLink->focusPolicy(), Qt::NoFocus);
    // With a single stop in the tab order, Tab has to come back to the same button.
    QTest::keyClick(form, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form->okButton);
}

TEST_F(AboutWindowTest, KeysAndButtons)
{
    // The lambdas look up the focused widget when they run, not when the table is built, because
    // the window they act on does not exist yet. closes is the expected outcome: both Esc cases
    // must leave the window open.
    const struct {
        const char* what;
        std::function<void(AboutWindow*)> act;
        bool closes;
    } cases[] = {
        {"Return", [](AboutWindow*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }, true},
        {"Enter", [](AboutWindow*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier); },
         true},
        {"Space", [](AboutWindow*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); }, true},
        {"Esc", [](AboutWindow*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }, false},
        {"Esc on the window", [](AboutWindow* f) { QTest::keyClick(f, Qt::Key_Escape); }, false},
        {"click on Ok", [](AboutWindow* f) { QTest::mouseClick(f->okButton, Qt::LeftButton); }, true},
        {"close box", [](AboutWindow* f) { f->close(); }, true},
    };
    // Every case gets a new window, so one that closed it or moved the focus cannot affect the
    // next. SCOPED_TRACE names the case in a failure message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        delete form;
        form = new AboutWindow(&owner);
        showActive();
        // Repeated here because showActive() cannot stop this test, and the key cases send their
        // key to whatever has the focus.
        ASSERT_EQ(QApplication::focusWidget(), form->okButton);
        c.act(form);
        QApplication::processEvents();
        EXPECT_EQ(form->isVisible(), !c.closes);
    }
}

TEST_F(AboutWindowTest, LinkOpensTheChannelAndTheWindowStays)
{
    showActive();
    QTest::mouseClick(form->channelLink, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl(QStringLiteral("https://www.youtube.com/"))); // the shipped setting
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->isModal());

    // A press that ends outside the label is no click; a right click neither.
    QTest::mousePress(form->channelLink, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(form->channelLink, Qt::LeftButton, {}, QPoint(-20, 5));
    QTest::mouseClick(form->channelLink, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(opened.size(), 1);

    // No browser to open it is said, not swallowed.
    openSucceeds = false;
    // The opener records the address and then returns false, so opened grows to 2 along with the
    // first report.
    QTest::mouseClick(form->channelLink, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(opened.size(), 2);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports.first().contains(opened.last().toString()));
    EXPECT_TRUE(form->isVisible());
}

// A failed open raises a box that takes the pointer away: the link goes back to its normal font,
// and a window closed and opened again shows it so too.
TEST_F(AboutWindowTest, LinkFontFollowsThePointerAfterAFailedOpen)
{
    showActive();
    widgets::WebLabel* link = form->channelLink;
    const QPoint over = link->mapToGlobal(QPoint(5, 5));
    // The real pointer is moved and the enter event sent as well, so the cursor position and the
    // hover state agree before the click.
    QCursor::setPos(over);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(over));
    QApplication::sendEvent(link, &enter);
    ASSERT_TRUE(link->font().italic());
    openSucceeds = false;
    // Replaces the fixture's reporter for this test. It still records, but also moves the pointer
    // off the link while the click is being handled, as a message box would make the user do.
    widgets::setErrorReporter([this](const QString& text) {
        reports << text;
        QCursor::setPos(form->okButton->mapToGlobal(QPoint(5, 5))); // the user goes to the box's OK
    });
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_FALSE(link->font().italic()) << "after the report";
    EXPECT_TRUE(link->font().underline());

    QCursor::setPos(over);
    QApplication::sendEvent(link, &enter);
    ASSERT_TRUE(link->font().italic());
    // The window closes while the link is hovered and the pointer moves away while it is hidden.
    // The test sends no leave event, so the reopened window has to find out by itself that the
    // hover is over.
    form->close();
    QCursor::setPos(form->okButton->mapToGlobal(QPoint(5, 5)));
    showActive();
    EXPECT_FALSE(link->font().italic()) << "opened again";
}

TEST_F(AboutWindowTest, LinkLooksLikeALink)
{
    widgets::WebLabel* link = form->channelLink;
    EXPECT_TRUE(link->font().underline());
    EXPECT_FALSE(link->font().italic());
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
    QApplication::sendEvent(link, &enter);
    EXPECT_TRUE(link->font().italic());
    EXPECT_FALSE(link->font().underline());
    EXPECT_TRUE(link->font().bold());
    // Measured with the hover font, which is the one in effect at this point.
    EXPECT_GE(link->width(), QFontMetrics(link->font()).horizontalAdvance(link->text())) << "not cut off";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    EXPECT_TRUE(link->font().underline());

    showActive();
    // The baseline without a skin: the link uses the application's ordinary text colour, so the
    // change below can only come from the skin.
    EXPECT_EQ(link->palette().color(link->foregroundRole()), QApplication::palette().color(QPalette::WindowText));
    theme::SkinManager skin;
    skin.setName(QStringLiteral("Garnet II"));
    skin.setActive(true);
    // Lets queued events run, so that the style and palette changes reach the widgets before their
    // colours are read. The same is needed after switching off.
    QApplication::processEvents();
    EXPECT_EQ(link->palette().color(link->foregroundRole()), theme::linkColour());
    EXPECT_EQ(form->textLabel->palette().color(QPalette::WindowText), theme::textColour());
    skin.setActive(false);
    QApplication::processEvents();
    EXPECT_EQ(link->palette().color(link->foregroundRole()), QApplication::palette().color(QPalette::WindowText));
}
