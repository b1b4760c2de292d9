#pragma once
#include "kit/db/DataSource.h"

#include <QIcon>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

class QToolButton;

namespace widgets {

// A bar of buttons that move through and change the rows of one data source.
class DBNavigator : public QWidget {
    Q_OBJECT
public:
    // In the order the bar lays them out and reports them.
    enum Button { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh, ApplyUpdates, CancelUpdates };
    static constexpr int ButtonCount = 12;

    explicit DBNavigator(QWidget* parent = nullptr);
    void setDataSource(db::DataSource* source);
    db::DataSource* dataSource() const { return m_source; }

    void setVisibleButtons(const std::vector<Button>& buttons);
    void setConfirmDelete(bool on) { m_confirmDelete = on; }
    QToolButton* button(Button b) const { return m_buttons[std::size_t(b)]; }

    // Does what a click on the button does: the action, then clicked(b) when it succeeded.
    void click(Button b);

    // Glyphs come from whoever draws the program's look; a plain set is built in.
    using GlyphProvider = std::function<QIcon(Button, const QColor& ink)>;
    static void setGlyphProvider(GlyphProvider provider);
    static QIcon plainGlyph(Button b, const QColor& ink);

signals:
    void clicked(widgets::DBNavigator::Button button);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void updateButtons();
    void layoutButtons();
    void refreshGlyphs();

    QPointer<db::DataSource> m_source;
    std::array<QToolButton*, ButtonCount> m_buttons{};
    std::vector<Button> m_visible;
    bool m_confirmDelete = true;
};

} // namespace widgets
