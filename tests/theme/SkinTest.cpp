/*
 * Follows a skin from the text of its file to the look of the application, and then checks the
 * fonts. The parser tests start from the built-in skin and damage it in one place at a time; the
 * manager tests switch skins on and off and compare palette, base style and style sheet with what
 * was there before. All of that state belongs to the single QApplication and is shared by the
 * tests, so each manager test must end with no skin on. The font tests grab widgets as images and
 * measure the strokes really drawn.
 */
#include <QApplication>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QRawFont>
#include <cstdio>
#include <QLineEdit>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "theme/SkinManager.h"
#include "theme/Theme.h"
#include "forms/AboutWindow.h"
#include "kit/widgets/WebLabel.h"
#include "tests/support/Files.h"

using support::writeFile;

namespace {

const QString garnet = QStringLiteral("Garnet II");

// A failed open is reported with EXPECT because ASSERT can only be used in a function returning
// void; the caller then gets an empty text.
QByteArray builtInText()
{
    QFile f(theme::builtInSkinPath(garnet));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// The built-in skin with another window colour, so a skin read from the folder can be told
// from the built-in copy.
const QColor folderWindow(0x10, 0x20, 0x30);
// The search starts with the line break, so only a line beginning with "window " matches. The
// stretch replaced runs up to, but not including, the next line break, so the following line stays
// whole. The colour written must agree with folderWindow.
QByteArray folderSkinText()
{
    QByteArray text = builtInText();
    const int at = text.indexOf("\nwindow ");
    const int end = text.indexOf('\n', at + 1);
    text.replace(at, end - at, "\nwindow = #102030");
    return text;
}

// The parts of the application's look that a skin replaces, held by value so that they can be
// compared after it has been switched off.
struct Look {
    QPalette palette;
    QString style;
    QString sheet;
};
// The style under any style sheet, which hides it.
QString baseStyleName()
{
    const QString sheet = qApp->styleSheet();
    // With a style sheet set, QApplication::style() is Qt's wrapper and not the style beneath. The
    // sheet is cleared just long enough to read the name, and must be put back because it applies
    // to the whole application.
    qApp->setStyleSheet(QString());
    const QString name = QApplication::style()->name();
    qApp->setStyleSheet(sheet);
    return name;
}

// The braces evaluate from left to right, so the palette is read before baseStyleName() takes the
// sheet off, and the sheet after it has been put back.
Look currentLook() { return {QApplication::palette(), baseStyleName(), qApp->styleSheet()}; }

} // namespace

TEST(SkinFile, BuiltInCopyIsWhole)
{
    const theme::SkinRead read = theme::parseSkin(builtInText());
    // Stops here on a refusal, since the checks below dereference the skin.
    ASSERT_TRUE(read) << read.error.toStdString();
    const auto& skin = read.skin;
    EXPECT_EQ(skin->name, garnet);
    for (const QString& name : theme::requiredColours())
        EXPECT_TRUE(skin->colour(name).isValid()) << name.toStdString();
    // A "${" left in the sheet would mean a placeholder that was not filled in with its colour.
    EXPECT_FALSE(skin->styleSheet.contains(QStringLiteral("${")));
    EXPECT_TRUE(skin->styleSheet.contains(skin->colour(QStringLiteral("highlight")).name()));
    EXPECT_EQ(skin->palette().color(QPalette::Link), skin->colour(QStringLiteral("link")));
    EXPECT_TRUE(theme::builtInSkinNames().contains(garnet));
}

TEST(SkinFile, AnythingMalformedIsRejected)
{
    const QByteArray good = builtInText();
    // Changes the first occurrence in a copy, so every case starts from the same whole text. The
    // check on the position reports a case whose search text is no longer in the built-in skin.
    const auto replaced = [&](const char* from, const char* to) {
        QByteArray t = good;
        const int at = t.indexOf(from);
        EXPECT_GE(at, 0) << from;
        return t.replace(at, int(qstrlen(from)), to);
    };
    const struct {
        const char* what;
        QByteArray text;
        const char* why; // how the refusal begins
    } cases[] = {
        {"empty", QByteArray(), "нет раздела [skin] с форматом и именем"},
        {"binary", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "текст не в кодировке UTF-8"},
        {"invalid UTF-8", replaced("Garnet II", "Garnet \xff\xfe"), "текст не в кодировке UTF-8"},
        {"NUL inside", QByteArray(good).insert(good.indexOf("\npanel"), '\0'), "в тексте нулевой символ"},
        {"truncated", good.left(good.size() / 2), "файл обрывается: нет строки [end] после таблицы стилей"},
        {"no stylesheet", good.left(good.indexOf("[stylesheet]")), "нет раздела [skin] с форматом и именем"},
        {"empty stylesheet", good.left(good.indexOf("[stylesheet]") + 13), "нет раздела [skin] с форматом и именем"},
        {"short colour", replaced("= #1e1517", "= #1e151"), "строка 12: цвет window не в виде #rrggbb"},
        {"named colour", replaced("= #1e1517", "= red"), "строка 12: цвет window не в виде #rrggbb"},
        {"missing palette colour", replaced("\nlink ", "\nlinx "), "не задан цвет link"},
        {"duplicate colour", replaced("\npanel ", "\nwindow = #000000\npanel "),
         "строка 27: недопустимое или повторное имя цвета window"},
        {"bad colour name", replaced("\npanel ", "\nPa nel = #000000\npanel "),
         "строка 27: недопустимое или повторное имя цвета Pa nel"},
        {"unknown placeholder", replaced("${text};", "${no-such-colour};"),
         "в таблице стилей неизвестный цвет ${no-such-colour}"},
        {"open placeholder", replaced("${text};", "${text;"), "в таблице стилей неизвестный цвет ${text;"},
        {"unbalanced braces", replaced("QToolTip {", "QToolTip {{"), "таблица стилей пуста или скобки не парные"},
        {"unknown section", replaced("\n[colours]", "\n[colors]"),
         "строка 10: неизвестный или повторный раздел [colors]"},
        {"no end line", replaced("\n[end]", "\n"), "файл обрывается: нет строки [end] после таблицы стилей"},
        {"text after the end line", good + "QLabel { color: red; }\n", "после строки [end] что-то ещё"},
        {"line outside a section", QByteArray("format = 1\n") + good,
         "строка 1: ожидалось «имя = значение» внутри раздела"},
        {"other format", replaced("format = 1", "format = 2"), "формат 2 не поддерживается"},
        {"format not a number", replaced("format = 1", "format = one"), "строка 7: номер формата не число"},
        {"no name", replaced("name = Garnet II", "name ="), "строка 8: неизвестный, пустой или повторный ключ name"},
        {"too big", good + QByteArray(2 << 20, ' '), "файл слишком велик"},
    };
    for (const auto& c : cases) {
        const theme::SkinRead read = theme::parseSkin(c.text);
        // A refusal must show in three ways: the result is false, there is no skin, and the error
        // begins with the expected reason. What follows that beginning is left free.
        EXPECT_FALSE(read) << c.what;
        EXPECT_FALSE(read.skin) << c.what;
        EXPECT_FALSE(read.error.isEmpty()) << c.what;
        EXPECT_TRUE(read.error.startsWith(QString::fromUtf8(c.why))) << c.what << ": " << read.error.toStdString();
    }
}

TEST(SkinFile, FoundIgnoringCase)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("App/DATA/Skins")));
    // The file lies in DATA itself, beside Skins, so that "../garnet ii" asked for from Skins
    // would reach a file that exists.
    writeFile(root.filePath(QStringLiteral("App/DATA/garnet ii.VSKIN")), "x");
    // The answer carries the spelling found on disk, not the one asked for: "app/data/skins" comes
    // back as "App/DATA/Skins".
    EXPECT_EQ(theme::findIgnoringCase(root.filePath(QStringLiteral("app/data/skins"))),
              root.filePath(QStringLiteral("App/DATA/Skins")));
    EXPECT_EQ(theme::findSkinFile(root.filePath(QStringLiteral("App/Data")), garnet),
              root.filePath(QStringLiteral("App/DATA/garnet ii.VSKIN")));
    // One part of the path that matches nothing makes the whole result empty.
    EXPECT_TRUE(theme::findIgnoringCase(root.filePath(QStringLiteral("App/Nothing"))).isEmpty());
    // A name is a file name, never a way out of the folder.
    EXPECT_TRUE(
        theme::findSkinFile(root.filePath(QStringLiteral("App/Data/Skins")), QStringLiteral("../garnet ii")).isEmpty());
}

class SkinManagerTest : public ::testing::Test {
protected:
    // Runs after the test body has returned and its local managers are destroyed, so a skin still
    // active here has outlived its manager.
    void TearDown() override { ASSERT_EQ(theme::activeSkin(), nullptr) << "a test left a skin on"; }
};

TEST_F(SkinManagerTest, ChoosesFolderSkinOrBuiltInCopy)
{
    enum class Content { None, Good, Damaged };
    // The last column says whether the built-in copy is expected. In the "another skin only" case
    // Opal.vskin holds a valid skin that calls itself Garnet II, yet it must not be used: the file
    // is chosen by its file name.
    const struct {
        const char* what;
        const char* folder; // created under the application folder; nullptr for none
        const char* file;
        Content content;
        bool internal;
    } cases[] = {
        {"no folder", nullptr, nullptr, Content::None, true},
        {"empty folder", "DATA", nullptr, Content::None, true},
        {"skin in DATA", "DATA", "Garnet II.vskin", Content::Good, false},
        {"skin in Data", "Data", "Garnet II.vskin", Content::Good, false},
        {"skin in data, file in capitals", "data", "GARNET II.VSKIN", Content::Good, false},
        {"another skin only", "DATA", "Opal.vskin", Content::Good, true},
        {"damaged skin", "DATA", "Garnet II.vskin", Content::Damaged, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh application folder for each case, so no skin file is left over from the case
        // before.
        QTemporaryDir app;
        ASSERT_TRUE(app.isValid());
        QString file;
        if (c.folder) {
            ASSERT_TRUE(QDir(app.path()).mkdir(QString::fromLatin1(c.folder)));
            if (c.file) {
                file = app.filePath(QString::fromLatin1(c.folder) + u'/' + QString::fromLatin1(c.file));
                const QByteArray text = folderSkinText();
                // Half the text has lost its [end] line, which the parser refuses.
                writeFile(file, c.content == Content::Good ? text : text.left(text.size() / 2));
            }
        }
        // Taken outside the inner block, so the comparison at the end runs after the manager has
        // been destroyed.
        const Look before = currentLook();
        {
            theme::SkinManager skin;
            // The folder is asked for as "Data" in every case, while on disk it may be DATA, Data,
            // data or missing.
            skin.setSkinDirectory(app.filePath(QStringLiteral("Data")));
            skin.setName(garnet);
            EXPECT_EQ(skin.name(), garnet);
            skin.setActive(true);
            ASSERT_TRUE(skin.active());
            ASSERT_EQ(theme::activeSkin(), skin.skin());
            // The name gains "(internal)" only while the built-in copy is on; before activation
            // and after switching off it is the plain name.
            EXPECT_EQ(skin.isInternal(), c.internal);
            EXPECT_EQ(skin.name(), c.internal ? QStringLiteral("Garnet II (internal)") : garnet);
            // A damaged file leaves its error behind although the built-in copy is on in its
            // place. A missing file is no error.
            EXPECT_EQ(skin.lastError().isEmpty(), c.content != Content::Damaged);
            // The window colour shows which copy was really read: #102030 appears only in the skin
            // written to the folder.
            EXPECT_EQ(QApplication::palette().color(QPalette::Window) == folderWindow, !c.internal);
            if (!c.internal) {
                EXPECT_EQ(skin.sourcePath(), file);
            }
            EXPECT_EQ(baseStyleName().toLower(), QStringLiteral("fusion"));
            EXPECT_FALSE(qApp->styleSheet().isEmpty());
            // Reading the name back and setting it names the same skin.
            skin.setName(skin.name());
            // The suffix must be recognised when the name is set again, neither doubled nor taken
            // as part of a skin's name.
            EXPECT_EQ(skin.name(), c.internal ? QStringLiteral("Garnet II (internal)") : garnet);
            skin.setActive(false);
            EXPECT_EQ(skin.name(), garnet);
        }
        EXPECT_EQ(QApplication::palette(), before.palette);
    }
}

TEST_F(SkinManagerTest, SwitchingOffGivesBackTheOriginalLook)
{
    // A palette and a sheet unlike the defaults show that switching off restores what was there
    // before, and not merely the standard look.
    QPalette own = QApplication::palette();
    own.setColor(QPalette::Window, QColor(0xc0, 0xd0, 0xe0));
    own.setColor(QPalette::WindowText, QColor(0x20, 0x10, 0x00));
    QApplication::setPalette(own);
    qApp->setStyleSheet(QStringLiteral("QLabel { margin: 1px; }"));
    const Look before = currentLook();

    theme::SkinManager skin;
    skin.setName(garnet);
    skin.setActive(true);
    ASSERT_TRUE(skin.active());
    EXPECT_NE(QApplication::palette().color(QPalette::Window), own.color(QPalette::Window));
    EXPECT_EQ(theme::linkColour(), skin.skin()->colour(QStringLiteral("link")));
    EXPECT_EQ(theme::textColour(), skin.skin()->colour(QStringLiteral("text")));

    // Windows made while the skin is on wear it.
    QLineEdit later;
    // Widgets take their style and palette when polished, which normally waits until they are
    // shown; this does it at once.
    later.ensurePolished();
    EXPECT_EQ(later.palette().color(QPalette::Base), skin.skin()->colour(QStringLiteral("base")));

    skin.setActive(false);
    EXPECT_EQ(QApplication::palette(), before.palette);
    EXPECT_EQ(baseStyleName(), before.style);
    EXPECT_EQ(qApp->styleSheet(), before.sheet);
    // With no skin on, links take the window text colour, here #201000.
    EXPECT_EQ(theme::linkColour(), own.color(QPalette::WindowText));
    QLineEdit plain;
    plain.ensurePolished();
    EXPECT_EQ(plain.palette().color(QPalette::Window), own.color(QPalette::Window));

    // A manager that goes away while on takes its skin with it.
    {
        // Never switched off by hand: leaving the block has to restore the look through the
        // destructor.
        theme::SkinManager another;
        another.setName(garnet);
        another.setActive(true);
        EXPECT_TRUE(another.active());
    }
    EXPECT_EQ(QApplication::palette(), before.palette);
    EXPECT_EQ(qApp->styleSheet(), before.sheet);

    // The sheet belongs to the application and would otherwise stay on for the tests that follow.
    qApp->setStyleSheet(QString());
}

TEST_F(SkinManagerTest, OneManagerTakesOverFromAnother)
{
    const Look before = currentLook();
    QTemporaryDir app;
    ASSERT_TRUE(QDir(app.path()).mkdir(QStringLiteral("DATA")));
    // Gives the second manager a window colour that the first one's built-in copy lacks, so the
    // palette tells whose skin is on.
    writeFile(app.filePath(QStringLiteral("DATA/Garnet II.vskin")), folderSkinText());

    // Declared before the block so that it outlives the first manager.
    theme::SkinManager second;
    {
        theme::SkinManager first;
        first.setName(garnet);
        first.setActive(true);
        ASSERT_TRUE(first.active());
        second.setName(garnet);
        second.setSkinDirectory(app.filePath(QStringLiteral("Data")));
        // Only one manager can be on. Activating this one switches the first off and clears its
        // skin pointer.
        second.setActive(true);
        EXPECT_FALSE(first.active());
        EXPECT_EQ(first.skin(), nullptr);
        EXPECT_EQ(theme::activeSkin(), second.skin());
    } // the first going away must leave the second's skin alone
    EXPECT_EQ(theme::activeSkin(), second.skin());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), folderWindow);
    second.setActive(false);
    // The look from before either skin must return. If the second had saved the first one's look
    // as the original, this would bring back the first skin.
    EXPECT_EQ(QApplication::palette(), before.palette);
    EXPECT_EQ(qApp->styleSheet(), before.sheet);
}

TEST_F(SkinManagerTest, UnknownNameStaysOffAndSaysWhy)
{
    const Look before = currentLook();
    theme::SkinManager skin;
    skin.setName(QStringLiteral("No Such Skin"));
    skin.setActive(true);
    EXPECT_FALSE(skin.active());
    // A failed activation does not throw; active() stays false and lastError() holds the reason.
    EXPECT_FALSE(skin.lastError().isEmpty());
    EXPECT_EQ(QApplication::palette(), before.palette);

    // Renaming a skin that is on to an unknown one switches it off rather than keep a stale look.
    skin.setName(garnet);
    skin.setActive(true);
    ASSERT_TRUE(skin.active());
    // Setting the name while a skin is on takes effect at once, without another setActive().
    skin.setName(QStringLiteral("No Such Skin"));
    EXPECT_FALSE(skin.active());
    EXPECT_EQ(QApplication::palette(), before.palette);
}

TEST_F(SkinManagerTest, SkinColoursWinOverControlsOwn)
{
    // The palette is shared with tests run earlier. The checks on the edit's text colour need the
    // standard palette as their start.
    QApplication::setPalette(QApplication::style()->standardPalette());
    QTableView grid;
    QLineEdit edit;
    theme::applyOwnColours(&grid, theme::Role::DataGrid);
    theme::applyOwnColours(&edit, theme::Role::RecordEdit);
    EXPECT_TRUE(grid.styleSheet().contains(QStringLiteral("rgb(196,185,185)")));
    EXPECT_TRUE(grid.styleSheet().contains(QStringLiteral("stop:0 rgb(18,17,17), stop:1 rgb(37,36,36)")));
    EXPECT_TRUE(edit.styleSheet().contains(QStringLiteral("background-color: black")));
    // Dark window text would vanish on black; the value must stay readable.
    EXPECT_FALSE(edit.styleSheet().contains(QApplication::palette().color(QPalette::WindowText).name()));

    theme::SkinManager skin;
    skin.setName(garnet);
    skin.setActive(true);
    // Switching on clears the sheets of widgets already made, because a widget's own sheet would
    // win over the application's.
    EXPECT_TRUE(grid.styleSheet().isEmpty());
    EXPECT_TRUE(edit.styleSheet().isEmpty());
    grid.ensurePolished();
    EXPECT_EQ(grid.palette().color(QPalette::Base), skin.skin()->colour(QStringLiteral("base")));

    // Made while the skin is on: the skin's colours from the start.
    QTableView later;
    theme::applyOwnColours(&later, theme::Role::DataGrid);
    EXPECT_TRUE(later.styleSheet().isEmpty());

    skin.setActive(false);
    // The second grid has never shown these colours before, so its role must have been remembered
    // when it was given under the skin.
    EXPECT_TRUE(grid.styleSheet().contains(QStringLiteral("rgb(196,185,185)")));
    EXPECT_TRUE(later.styleSheet().contains(QStringLiteral("rgb(196,185,185)")));

    // The opposite of the dark text above: #eeeedd is readable on black, so the edit uses the
    // window text colour itself.
    QPalette light = QApplication::palette();
    light.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xdd));
    QApplication::setPalette(light);
    // Works the sheets out again from the new palette.
    theme::refreshOwnColours();
    EXPECT_TRUE(edit.styleSheet().contains(QStringLiteral("#eeeedd")));
    QApplication::setPalette(QApplication::style()->standardPalette());
}

TEST(Fonts, DefaultIsTahomaElevenPixels)
{
    const bool tahoma = theme::registerFonts();
#ifdef _WIN32
    EXPECT_TRUE(tahoma) << "Windows has Tahoma; the test prefix gets Wine's";
#else
    // Away from Windows the result must agree with whether Wine's font file is there, so the test
    // holds on machines with and without it.
    EXPECT_EQ(tahoma, QFile::exists(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf")));
#endif
    const QFont f = theme::defaultFont();
    EXPECT_EQ(f.pixelSize(), 11);
    // DejaVu Sans stands in when Tahoma could not be registered.
    EXPECT_EQ(f.family(), tahoma ? QStringLiteral("Tahoma") : QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(theme::registerFonts(), tahoma) << "a second call must not lose the fonts";
    // The face really drawn, by the name in the font file itself, not the family asked for.
    const QRawFont drawn = QRawFont::fromFont(f);
    // Printed so that the log shows the face used even when the check below is skipped.
    std::printf("Tahoma is drawn with the face \"%s\" (%s)\n", drawn.familyName().toUtf8().constData(),
                drawn.styleName().toUtf8().constData());
    if (tahoma) {
        EXPECT_EQ(drawn.familyName(), QStringLiteral("Tahoma"));
    }
}

namespace {

// The narrowest stroke, in pixels, that the widget's text draws across the middle of its small
// letters: ink is what lies nearer the text's colour than the ground's.
int thinnestStroke(QWidget* w)
{
    const QImage image = w->grab().toImage();
    const int ground = qGray(image.pixel(0, 0));
    int inkGray = ground;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (std::abs(qGray(image.pixel(x, y)) - ground) > std::abs(inkGray - ground))
                inkGray = qGray(image.pixel(x, y));
    auto ink = [&](int x, int y) {
        // Doubling avoids a fraction: with ground 240 and ink 0, a grey of 119 counts as ink and
        // 120 does not.
        return std::abs(qGray(image.pixel(x, y)) - ground) * 2 > std::abs(inkGray - ground);
    };
    int baseline = -1; // the last row with ink, above any underline
    for (int y = image.height() - 1; y >= 0 && baseline < 0; --y) {
        int count = 0;
        for (int x = 0; x < image.width(); ++x) count += ink(x, y);
        // A row inked across half the width or more is taken for an underline and passed over.
        if (count > 0 && count < image.width() / 2) baseline = y;
    }
    const int y = baseline - QFontMetrics(w->font()).xHeight() / 2;
    int thinnest = INT_MAX, run = 0;
    for (int x = 0; x < image.width(); ++x) {
        // A run is counted when the first ground pixel after it is met; std::exchange hands over
        // its length and resets it to 0 for the next one.
        if (ink(x, y)) ++run;
        else if (run > 0) thinnest = std::min(thinnest, std::exchange(run, 0));
    }
    return thinnest;
}

} // namespace

// Text set bold must look bold: stems of two pixels at least, at 11 px and in the About link.
TEST(Fonts, BoldLooksBold)
{
    QLabel caption(QStringLiteral("Наименование"));
    theme::applyOwnColours(&caption, theme::Role::DetailCaption);
    caption.adjustSize();
    // QFontInfo gives the size of the font actually matched, which can differ from the one
    // requested.
    EXPECT_EQ(QFontInfo(caption.font()).pixelSize(), 11);
    EXPECT_GE(thinnestStroke(&caption), 2) << "detail caption";

    QLabel regular(QStringLiteral("Наименование"));
    regular.setFont(theme::tahoma(11));
    regular.adjustSize();
    // The control: the same word in the regular face measures exactly 1, so a 2 elsewhere really
    // comes from the bold.
    EXPECT_EQ(thinnestStroke(&regular), 1) << "the measure tells regular from bold";

    AboutWindow help;
    QFont normal = help.channelLink->font();
    normal.setUnderline(false); // the stems, not the line below them
    // The link's text and font are copied to a plain label, so that the grab holds nothing else
    // from the window.
    QLabel link(help.channelLink->text());
    link.setFont(normal);
    link.adjustSize();
    EXPECT_GE(thinnestStroke(&link), 2) << "About link";
}
