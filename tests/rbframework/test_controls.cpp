// Controls on the offscreen platform: text shown as plain text and kept
// whole, change events from code, group boxes, buttons, progress, the
// contextual menu and the HTML viewer against a loopback server.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTextBlock>
#include <QTextDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBrowser>

#include "rbframework/controls.h"
#include "rbframework/listbox.h"
#include "rbframework/menus.h"
#include "rbframework/picture.h"
#include "rbframework/ui.h"
#include "rbframework/window.h"
#include "support/temp_dir.h"
#include "test_http_server.h"
#include "rbf_testing.h"

namespace {

class Sample : public rbf::Window {
protected:
    void Layout() override { SetSize(500, 400); }
};

class ControlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { httptest::ensureApp(); }
    void SetUp() override { w = rbf::New<Sample>(); }
    void TearDown() override
    {
        w->Close();
        httptest::spin(1);
    }
    rbf::Window *w = nullptr;
};

QString longText(int length)
{
    QString t;
    while (t.size() < length)
        t += QStringLiteral("ligne de journal n°") + QString::number(t.size()) + QStringLiteral("\r\n");
    return t.left(length);
}

}  // namespace

TEST_F(ControlsTest, AnOverlayLabelStaysOnTopAndLetsClicksThrough)
{
    // Both labels are made before the button they overlap.
    auto *plain = new rbf::Label(w, "Plain");
    plain->SetBounds(10, 10, 100, 20);
    auto *mark = new rbf::Label(w, "Mark");
    mark->SetBounds(100, 20, 100, 20);
    auto *below = new rbf::PushButton(w, "Below");
    below->SetBounds(10, 10, 200, 40);
    rbf::testing::WidgetOf(plain)->raise();
    mark->SetOverlay(true);
    w->Show();
    httptest::spin(10);
    // A plain label takes the click; an overlay one hands it to what lies beneath.
    EXPECT_EQ(rbf::testing::ContentOf(w)->childAt(20, 15), rbf::testing::WidgetOf(plain));
    EXPECT_EQ(rbf::testing::ContentOf(w)->childAt(150, 30), rbf::testing::WidgetOf(below));
    EXPECT_FALSE(rbf::testing::WidgetOf(mark)->isHidden());
    const QWidgetList order =
        rbf::testing::ContentOf(w)->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    // Drawn above the controls made before it.
    EXPECT_GT(order.indexOf(rbf::testing::WidgetOf(mark)), order.indexOf(rbf::testing::WidgetOf(below)));
}

TEST_F(ControlsTest, LabelsShowTextAsPlainTextAndRedrawAtOnce)
{
    auto *label = new rbf::Label(w, "StaticText2");
    label->SetBounds(41, 42, 398, 59);
    label->SetMultiline(true);
    const QString server = QStringLiteral("<b>gras</b> &amp; <a href='http://x'>lien</a>\rligne 2");
    label->SetText(server);
    EXPECT_EQ(label->Text(), server) << "read back as given";
    EXPECT_EQ(rbf::testing::WidgetOf(label)->textFormat(), Qt::PlainText);
    EXPECT_EQ(rbf::testing::WidgetOf(label)->text(),
              QStringLiteral("<b>gras</b> &amp; <a href='http://x'>lien</a>\nligne 2"));
    EXPECT_TRUE(rbf::testing::WidgetOf(label)->wordWrap());
    EXPECT_EQ(rbf::testing::WidgetOf(label)->geometry(), QRect(41, 42, 398, 59)) << "the area does not grow";

    label->SetBold(true);
    label->SetTextColor(rbf::Color(0x08, 0xA9, 0x00));
    EXPECT_TRUE(rbf::testing::WidgetOf(label)->font().bold());
    EXPECT_EQ(rbf::testing::WidgetOf(label)->palette().color(QPalette::WindowText), QColor(0x08, 0xA9, 0x00));
    label->SetTextFont("monaco");
    EXPECT_TRUE(QFontInfo(rbf::testing::WidgetOf(label)->font()).fixedPitch());

    // Refresh paints before control returns to the event loop.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    } counter;
    httptest::spin(5);
    rbf::testing::WidgetOf(label)->installEventFilter(&counter);
    label->SetText("12");
    label->Refresh();
    EXPECT_GE(counter.paints, 1);
    rbf::testing::WidgetOf(label)->removeEventFilter(&counter);
}

TEST_F(ControlsTest, TextFieldsKeepLongTextsWholeAndReportEveryChange)
{
    auto *field = new rbf::TextField(w, "logtext");
    field->SetBounds(11, 16, 577, 207);
    int changes = 0;
    field->TextChange = [&] { ++changes; };
    const QString text = longText(40000);
    field->SetText(text);
    EXPECT_EQ(field->Text(), text) << "no cut at 32767 and line ends kept";
    EXPECT_EQ(changes, 1);
    field->SetText(text);
    EXPECT_EQ(changes, 1) << "the same text is no change";
    rbf::testing::WidgetOf(field)->end(false);
    rbf::testing::WidgetOf(field)->insert(QStringLiteral("é"));  // as typed
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(field->Text(), text + QStringLiteral("é"));

    auto *password = new rbf::TextField(w, "EditField1");
    password->SetPassword(true);
    password->SetText(QStringLiteral("sécret 1"));
    EXPECT_EQ(password->Text(), QStringLiteral("sécret 1"));
    EXPECT_NE(rbf::testing::WidgetOf(password)->displayText(), password->Text()) << "masked on screen";

    field->SetText("abcdef");
    field->Select(1, 3);
    EXPECT_EQ(field->SelText(), QStringLiteral("bcd"));
    EXPECT_EQ(field->SelStart(), 1);
    EXPECT_EQ(field->SelLength(), 3);
    field->Clear();
    EXPECT_EQ(field->Text(), QStringLiteral("aef"));
    field->SetReadOnly(true);
    field->SelectAll();
    field->Clear();
    EXPECT_EQ(field->Text(), QStringLiteral("aef")) << "a read-only field keeps its text";
}

TEST_F(ControlsTest, TextAreasReadBackExactlyWhatWasSet)
{
    auto *area = new rbf::TextArea(w, "message");
    int changes = 0;
    area->TextChange = [&] { ++changes; };
    for (const QString &text : {QStringLiteral("a\r\nb\rc\nd\r\n"), longText(20000), QString()}) {
        area->SetText(text);
        EXPECT_EQ(area->Text(), text);
    }
    EXPECT_EQ(changes, 3);
    area->SetText(QString());
    EXPECT_EQ(changes, 3);
    area->SetText("x\r\ny");
    rbf::testing::WidgetOf(area)->moveCursor(QTextCursor::End);
    rbf::testing::WidgetOf(area)->insertPlainText("z");  // the member types: the widget's text counts from now on
    EXPECT_EQ(area->Text(), QStringLiteral("x\nyz"));
    EXPECT_EQ(changes, 5);
    area->SetReadOnly(true);
    EXPECT_TRUE(rbf::testing::WidgetOf(area)->isReadOnly());
    EXPECT_TRUE(rbf::testing::WidgetOf(area)->tabChangesFocus()) << "Tab moves the focus by default";
}

TEST_F(ControlsTest, CheckBoxActionRunsOnEveryChangeOfItsValue)
{
    auto *box = new rbf::CheckBox(w, "CheckBoxInfosPatient");
    box->SetCaption("Infos patient");
    QList<bool> seen;
    box->Action = [&] { seen.append(box->Value()); };
    box->SetValue(true);
    box->SetValue(true);
    rbf::testing::WidgetOf(box)->click();  // the member
    box->SetValue(false);
    EXPECT_EQ(seen, (QList<bool>{true, false}));
    EXPECT_EQ(box->Caption(), QStringLiteral("Infos patient"));
}

TEST_F(ControlsTest, DisablingAGroupBoxDisablesItsControls)
{
    auto *group = new rbf::GroupBox(w, "GroupBox1");
    group->SetBounds(13, 110, 474, 204);
    auto *name = new rbf::TextField(w, "EditFieldNom");
    name->SetBounds(91, 167, 226, 22);
    name->SetContainer(group);
    auto *aqs = new rbf::TextField(w, "EditFieldAQS");
    aqs->SetContainer(group);
    aqs->SetVisible(false);
    auto *pub = new rbf::CheckBox(w, "CheckBoxPub");
    pub->SetContainer(group);
    pub->SetEnabled(false);

    EXPECT_EQ(rbf::testing::WidgetOf(name)->geometry(), QRect(91, 167, 226, 22)) << "measured from the window";
    name->SetText("Dupont");
    group->SetEnabled(false);
    EXPECT_FALSE(rbf::testing::WidgetOf(name)->isEnabled());
    EXPECT_TRUE(name->Enabled()) << "its own setting stays";
    EXPECT_FALSE(name->EffectiveEnabled());
    group->SetEnabled(true);
    EXPECT_TRUE(rbf::testing::WidgetOf(name)->isEnabled());
    EXPECT_FALSE(rbf::testing::WidgetOf(pub)->isEnabled()) << "a control disabled itself stays disabled";
    EXPECT_FALSE(rbf::testing::WidgetOf(aqs)->isVisibleTo(rbf::testing::WidgetOf(w)))
        << "a hidden control stays hidden";
    EXPECT_EQ(name->Text(), QStringLiteral("Dupont"));
    EXPECT_EQ(group->Members().size(), 3);
}

TEST_F(ControlsTest, ButtonsPushOnlyWhenTheyCan)
{
    auto *push = new rbf::PushButton(w, "PushButton1");
    auto *bevel = new rbf::BevelButton(w, "BevelButton1");
    int pushes = 0, bevels = 0, drags = 0;
    push->Action = [&] { ++pushes; };
    bevel->Action = [&] { ++bevels; };
    bevel->DragEnter = [&] {
        ++drags;
        return false;
    };
    push->Push();
    bevel->Push();
    push->SetEnabled(false);
    push->Push();
    bevel->SetVisible(false);
    bevel->Push();
    EXPECT_EQ(pushes, 1);
    EXPECT_EQ(bevels, 1);
    EXPECT_EQ(rbf::testing::WidgetOf(bevel)->focusPolicy(), Qt::NoFocus);
    bevel->SetCaption(QStringLiteral("Détruire & co"));
    EXPECT_EQ(bevel->Caption(), QStringLiteral("Détruire & co"));

    // A drag that enters the bevel button is reported, and nothing is accepted.
    QMimeData data;
    data.setText("x");
    QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(rbf::testing::WidgetOf(bevel), &enter);
    EXPECT_EQ(drags, 1);
    EXPECT_FALSE(enter.isAccepted());
}

TEST_F(ControlsTest, ProgressValuesReadBackAsSet)
{
    auto *bar = new rbf::ProgressBar(w, "ProgressBar1");
    EXPECT_EQ(bar->Maximum(), 100);
    bar->SetValue(50);
    auto *qbar = qobject_cast<QProgressBar *>(rbf::testing::WidgetOf(bar));
    ASSERT_NE(qbar, nullptr);
    EXPECT_EQ(qbar->value(), 50);
    bar->SetValue(103);  // an estimate passed the end
    EXPECT_EQ(bar->Value(), 103);
    EXPECT_EQ(qbar->value(), 100);
    bar->SetValue(-3);
    EXPECT_EQ(qbar->value(), 0);

    auto *wheel = new rbf::ProgressWheel(w, "ProgressWheel1");
    wheel->SetBounds(671, 46, 16, 16);
    wheel->SetVisible(false);
    EXPECT_FALSE(rbf::testing::WidgetOf(wheel)->isVisibleTo(rbf::testing::WidgetOf(w)));
    wheel->SetVisible(true);
    EXPECT_TRUE(rbf::testing::WidgetOf(wheel)->isVisibleTo(rbf::testing::WidgetOf(w)));
}

TEST_F(ControlsTest, ContextualMenuGoesThroughTheSeam)
{
    rbf::UITestScript ui;
    auto *menu = new rbf::ContextualMenu(w, "ContextualMenu1");
    menu->AddRow(QStringLiteral("Détruire"));
    menu->AddSeparator();
    menu->AddRow("Autre");
    QStringList chosen;
    menu->Action = [&](const QString &item) { chosen.append(item); };
    ui.QueueMenuChoice(0);
    ui.QueueMenuChoice(1);  // the separator
    EXPECT_EQ(menu->Popup(), QStringLiteral("Détruire"));
    EXPECT_EQ(menu->Popup(), QString());
    EXPECT_EQ(menu->Popup(), QString());  // closed without a choice
    EXPECT_EQ(chosen, (QStringList{QStringLiteral("Détruire")}));
    ASSERT_EQ(ui.Requests().size(), 3);
    EXPECT_EQ(ui.Requests()[0].items, (QStringList{QStringLiteral("Détruire"), "-", "Autre"}));
}

// The layouts' font names become the platform's families: a monospace font
// for "Monaco" and "Courier", the system font for every other name; the
// message view draws its fixed-pitch text in the same monospace font.
TEST_F(ControlsTest, LayoutFontNamesBecomeThePlatformsFamilies)
{
    const QString fixed = rbf::testing::MonospaceFont().family();
    const QString system = QFont().family();
    const struct {
        const char *name;
        QString family;
        bool fixedPitch;
    } cases[] = {
        {"Courier", fixed, true},       {"monaco", fixed, true},   {"Monaco", fixed, true}, {"System", system, false},
        {"SmallSystem", system, false}, {"Geneva", system, false}, {"", system, false},
    };
    auto *label = new rbf::Label(w, "Label1");
    auto *area = new rbf::TextArea(w, "TextArea1");
    auto *field = new rbf::TextField(w, "TextField1");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        label->SetTextFont(c.name);
        area->SetTextFont(c.name);
        field->SetTextFont(c.name);
        for (QWidget *widget : {static_cast<QWidget *>(rbf::testing::WidgetOf(label)),
                                static_cast<QWidget *>(rbf::testing::WidgetOf(area)),
                                static_cast<QWidget *>(rbf::testing::WidgetOf(field))}) {
            EXPECT_EQ(widget->font().family(), c.family);
            EXPECT_EQ(QFontInfo(widget->font()).family(),
                      QFontInfo(c.fixedPitch ? rbf::testing::MonospaceFont() : QFont()).family())
                << "the family drawn is the one chosen";
            EXPECT_EQ(QFontInfo(widget->font()).fixedPitch(), c.fixedPitch);
        }
    }

    auto *viewer = new rbf::HTMLViewer(w, "HTMLViewer1");
    viewer->LoadHTMLString(QStringLiteral("<pre>Œdème — 20 €</pre><p>texte</p>"));
    QTextDocument *document = rbf::testing::WidgetOf(viewer)->document();
    const QFont pre = document->begin().begin().fragment().charFormat().font();
    EXPECT_TRUE(QFontInfo(pre).fixedPitch());
    EXPECT_EQ(QFontInfo(pre).family(), QFontInfo(rbf::testing::MonospaceFont()).family());
    const QFont text = document->begin().next().begin().fragment().charFormat().font();
    EXPECT_EQ(QFontInfo(text).family(), QFontInfo(QFont()).family());
}

// ---------------------------------------------------------------- HTML viewer

TEST_F(ControlsTest, HTMLViewerLoadsNothingByItself)
{
    httptest::TestServer server;
    auto *viewer = new rbf::HTMLViewer(w, "HTMLViewer1");
    viewer->SetBounds(14, 236, 471, 139);
    w->Show();
    const QString html = QStringLiteral("<html><head><link rel=stylesheet href='") + server.url("/style.css") +
                         QStringLiteral("'><script>document.write('injected')</script></head><body>"
                                        "<img src='") +
                         server.url("/pixel.png") +
                         QStringLiteral("'><img src='file:///etc/hostname'><p>Lettre &deg; pour vous</p>"
                                        "</body></html>");
    viewer->LoadHTMLString(html, server.url("/"));
    httptest::spin(200);
    EXPECT_TRUE(server.connections.empty()) << "no remote load";
    EXPECT_TRUE(viewer->PlainText().contains(QStringLiteral("Lettre ° pour vous")));
    EXPECT_FALSE(viewer->PlainText().contains("injected")) << "no script runs";
    EXPECT_EQ(viewer->HTMLText(), html);
}

TEST_F(ControlsTest, HTMLViewerHandsLinksToItsEventsNeverOpeningThem)
{
    httptest::TestServer server;
    rbf::UITestScript ui;
    auto *view = new rbf::HTMLViewer(w, "HTMLViewer1");
    view->SetBounds(14, 36, 471, 139);
    auto *catcher = new rbf::HTMLViewer(w, "HTMLViewer2");
    catcher->SetVisible(false);
    w->Show();
    QStringList events;
    view->NewWindow = [&] {
        events.append("new window");
        return catcher;
    };
    catcher->CancelLoad = [&](const QString &address) {
        events.append("cancel " + address);
        return true;
    };
    view->CancelLoad = [&](const QString &address) {
        events.append("load " + address);
        return true;
    };
    view->LoadHTMLString(QStringLiteral("<pre>[<A href='https://site.test/a b?x=1' target=_blank>Lien https vers : "
                                        "site.test...</A>] <a href=\"page.html\">ici</a> "
                                        "<a href='/self' target='_self'>soi</a></pre>"),
                         server.url("/base/"));
    // Real clicks of the left button on each link, as the member makes them.
    EXPECT_TRUE(view->ClickLink(QStringLiteral("https://site.test/a b?x=1")));
    EXPECT_TRUE(view->ClickLink("page.html"));
    EXPECT_TRUE(view->ClickLink("/self"));
    EXPECT_FALSE(view->ClickLink("absent.html"));
    EXPECT_EQ(events, (QStringList{"new window", "cancel https://site.test/a b?x=1",
                                   "load " + server.url("/base/page.html"), "load " + server.url("/self")}));
    httptest::spin(50);
    EXPECT_TRUE(server.connections.empty());
    EXPECT_TRUE(ui.Requests().isEmpty()) << "nothing was opened with the system";

    // Whatever the handlers answer, and with no handler at all, a click loads
    // nothing: the viewer never follows a link by itself.
    view->CancelLoad = [&](const QString &) { return false; };
    catcher->CancelLoad = [&](const QString &) { return false; };
    EXPECT_TRUE(view->ClickLink("page.html"));
    EXPECT_TRUE(view->ClickLink(QStringLiteral("https://site.test/a b?x=1")));
    view->CancelLoad = nullptr;
    catcher->CancelLoad = nullptr;
    EXPECT_TRUE(view->ClickLink("page.html"));
    EXPECT_TRUE(view->ClickLink(QStringLiteral("https://site.test/a b?x=1")));
    view->NewWindow = nullptr;
    EXPECT_TRUE(view->ClickLink(QStringLiteral("https://site.test/a b?x=1")));
    httptest::spin(100);
    EXPECT_TRUE(server.connections.empty()) << "a click made the viewer load a page";
    EXPECT_FALSE(view->Loading());
    EXPECT_FALSE(catcher->Loading());
    EXPECT_TRUE(view->PlainText().contains(QStringLiteral("Lien https vers")));
}

// The address handed on is the one the page wrote: character references
// decoded once, nothing else changed (no percent-encoding, no fragment cut).
TEST_F(ControlsTest, HTMLViewerHandsOnTheAddressAsWritten)
{
    auto *view = new rbf::HTMLViewer(w, "HTMLViewer1");
    view->SetBounds(14, 36, 600, 300);
    w->Show();
    QStringList asked;
    view->CancelLoad = [&](const QString &address) {
        asked.append(address);
        return true;
    };
    const struct {
        const char *written;
        QString address;
    } cases[] = {
        {"https://h.test/maladie-d&#39;Alzheimer", QStringLiteral("https://h.test/maladie-d'Alzheimer")},
        {"https://h.test/d&#x27;x", QStringLiteral("https://h.test/d'x")},
        {"https://h.test/?a=1&amp;b=2", QStringLiteral("https://h.test/?a=1&b=2")},
        {"https://h.test/?a=1&b=2", QStringLiteral("https://h.test/?a=1&b=2")},
        {"https://h.test/&amp;lt;", QStringLiteral("https://h.test/&lt;")},  // decoded once only
        {"https://h.test/x&lt;y&gt;", QStringLiteral("https://h.test/x<y>")},
        {"https://h.test/%C3%A9 é", QStringLiteral("https://h.test/%C3%A9 é")},
        {"https://h.test/#frag&unknown;", QStringLiteral("https://h.test/#frag&unknown;")},
    };
    QString page = QStringLiteral("<pre>");
    for (const auto &c : cases)
        page += QStringLiteral("<A href='") + QString::fromUtf8(c.written) + QStringLiteral("'>lien</A><BR>");
    view->LoadHTMLString(page + QStringLiteral("</pre>"));
    QStringList expected;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_TRUE(view->ClickLink(c.address));
        expected.append(c.address);
    }
    EXPECT_EQ(asked, expected);
}

TEST_F(ControlsTest, HTMLViewerLoadURLFetchesThePageOrReportsTheError)
{
    httptest::TestServer server;
    server.onRequest = [](httptest::Connection &c) {
        if (c.received.contains("/latin1"))
            httptest::TestServer::reply(c,
                                        "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=ISO-8859-1\r\n\r\n<p>M\xE9"
                                        "decin</p>");
        else if (c.received.contains("/utf8"))
            httptest::TestServer::reply(c, "HTTP/1.0 200 OK\r\n\r\n<p>M\xC3\xA9"
                                           "decin &amp; co</p>");
        else if (c.received.contains("/plain"))
            httptest::TestServer::reply(c, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n<b>brut</b>");
        else
            httptest::TestServer::reply(c, "HTTP/1.0 404 Not Found\r\n\r\n<p>Introuvable</p>");
    };
    auto *viewer = new rbf::HTMLViewer(w, "HTMLViewer1");
    QStringList done;
    QList<int> errors;
    viewer->DocumentComplete = [&](const QString &address) { done.append(address); };
    viewer->Error = [&](int code, const QString &text) {
        errors.append(code);
        EXPECT_FALSE(text.isEmpty());
    };
    struct Case {
        const char *path;
        QString shown;
    } cases[] = {
        {"/latin1", QStringLiteral("Médecin")},
        {"/utf8", QStringLiteral("Médecin & co")},
        {"/plain", QStringLiteral("<b>brut</b>")},
        {"/missing", QStringLiteral("Introuvable")},  // an error page shows like any page
    };
    for (const Case &c : cases) {
        done.clear();
        viewer->LoadURL(server.url(c.path));
        ASSERT_TRUE(httptest::waitFor([&] { return !done.isEmpty(); })) << c.path;
        EXPECT_EQ(done, QStringList{server.url(c.path)});
        EXPECT_EQ(viewer->PlainText().trimmed(), c.shown) << c.path;
        EXPECT_EQ(viewer->URL(), server.url(c.path));
    }
    EXPECT_TRUE(errors.isEmpty());

    // The empty address blanks the page at once, with no event and no request.
    const size_t requests = server.connections.size();
    viewer->LoadURL(QString());
    EXPECT_TRUE(viewer->PlainText().isEmpty());
    httptest::spin(30);
    EXPECT_EQ(server.connections.size(), requests);

    // A refused connection and a refused address give the error event.
    const quint16 port = server.serverPort();
    server.close();
    done.clear();
    viewer->LoadURL(QStringLiteral("http://127.0.0.1:%1/x").arg(port));
    ASSERT_TRUE(httptest::waitFor([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors.last(), rbf::HTTPSocket::ConnectionRefused);
    viewer->LoadURL("javascript:alert(1)");
    ASSERT_TRUE(httptest::waitFor([&] { return errors.size() == 2; }));
    EXPECT_EQ(errors.last(), rbf::HTTPSocket::BadAddress);
    EXPECT_TRUE(done.isEmpty());
}

// ---------------------------------------------------------------- a whole window

namespace {
rbf::MenuBar *sampleMenus()
{
    static rbf::MenuBar *bar = [] {
        auto *b = new rbf::MenuBar;
        b->AppendMenu("FileMenu", QStringLiteral("Fichier"))->Append("FichierFermer", "Fermer", "Cmd+W");
        b->AppendMenu("EditMenu", QStringLiteral("Édition"))->Append("EditCopy", "Copier", "Cmd+C");
        return b;
    }();
    return bar;
}

class SampleWindow : public rbf::Window {
public:
    std::shared_ptr<rbf::Picture> logo;

protected:
    void Layout() override
    {
        SetMenuBar(sampleMenus());
        SetTitle(QStringLiteral("Sentorive -  cabinet"));
        SetSize(520, 330);
        SetBackColor(rbf::Color(0xFF, 0xFF, 0xE0));
    }
    void CreateControls() override
    {
        QImage image(67, 68, QImage::Format_RGB32);
        image.fill(qRgb(20, 60, 160));
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                image.setPixel(x, y, qRgb(255, 255, 255));  // a white corner, see-through
        logo = rbf::testing::PictureOf(image);
        logo->SetTransparent(1);
        auto *canvas = new rbf::Canvas(this, "Canvas1");
        canvas->SetBounds(14, 9, 67, 68);
        canvas->SetBackdrop(logo);

        const char *captions[] = {"Actualiser", "Nouveau", "Répondre", "Retransm.", "Stop"};
        int left = 93;
        for (const char *c : captions) {
            auto *b = new rbf::BevelButton(this, QString::fromUtf8(c));
            b->SetBounds(left, 9, 76, 22);
            b->SetCaption(QString::fromUtf8(c));
            b->SetTextSize(12);
            left += 77;
        }
        auto *header = new rbf::Label(this, "header");
        header->SetBounds(93, 43, 300, 20);
        header->SetText("Clef de cryptage : cabinet");
        auto *list = new rbf::Listbox(this, "ListBox1");
        list->SetBounds(10, 82, 500, 110);
        list->SetColumnCount(7);
        list->SetColumnWidths("30,140,140,25,*,0,0");
        list->SetHeadings({"Vu", "Date", "De", "PJ", "Sujet", "ID", ""});
        list->SetSelectionType(rbf::Listbox::Selection::Multiple);
        list->AddRow({"", "2013-03-05 10:12", "confrere@medecin.test", "1", QStringLiteral("Résultats"), "41"});
        for (int c = 0; c < 5; ++c)
            list->SetCellBold(0, c, true);
        list->AddRow({"Vu", "2013-03-04 16:40", "labo@medecin.test", "0", "Bilan", "40"});
        auto *group = new rbf::GroupBox(this, "GroupBox1");
        group->SetBounds(10, 200, 300, 90);
        group->SetCaption("Recherches, Ajouts");
        auto *nameLabel = new rbf::Label(this, "StaticText5");
        nameLabel->SetBounds(19, 230, 60, 20);
        nameLabel->SetText("Nom :");
        nameLabel->SetContainer(group);
        auto *field = new rbf::TextField(this, "EditFieldNom");
        field->SetBounds(83, 230, 210, 22);
        field->SetText("Dupont");
        field->SetContainer(group);
        auto *box = new rbf::CheckBox(this, "CheckBox1");
        box->SetBounds(19, 260, 169, 20);
        box->SetCaption(QStringLiteral("Mémoriser"));
        box->SetValue(true);
        box->SetContainer(group);
        auto *signature = new rbf::Label(this, "LabelSignature");
        signature->SetBounds(330, 200, 180, 20);
        signature->SetText(QStringLiteral("Message signé"));
        signature->SetTextColor(rbf::Color(0x08, 0xA9, 0x00));
        auto *bar = new rbf::ProgressBar(this, "ProgressBar1");
        bar->SetBounds(330, 230, 180, 20);
        bar->SetValue(40);
        auto *ok = new rbf::PushButton(this, "PushButton1");
        ok->SetBounds(430, 300, 80, 20);
        ok->SetCaption("OK");
        ok->SetDefault(true);
        auto *version = new rbf::Label(this, "StaticText1");
        version->SetBounds(330, 300, 90, 20);
        version->SetText("1.0 (intel)");
        version->SetAlignment(rbf::Alignment::Right);
        version->SetTextColor(rbf::Color(0x44, 0x44, 0x44));
    }
};
}  // namespace

// The window as the member sees it: the logo's white corner lets the window's
// own colour through, the rest of the logo is drawn; the picture is kept in
// the temporary folder for a look.
TEST_F(ControlsTest, ASampleWindowDrawsItsControls)
{
    auto *sample = rbf::New<SampleWindow>();
    httptest::spin(20);
    const QImage shot = rbf::testing::WidgetOf(sample)->grab().toImage();
    const testsupport::TempDir shots;
    const QString file = QString::fromStdString(shots.file("rbf_sample_window.png"));
    EXPECT_TRUE(shot.save(file));
    const int top = rbf::testing::ContentOf(sample)->geometry().top();
    EXPECT_GT(top, 0) << "menu bar above the content";
    EXPECT_EQ(QColor(shot.pixel(14 + 5, top + 9 + 5)), QColor(0xFF, 0xFF, 0xE0)) << "see-through white";
    EXPECT_EQ(QColor(shot.pixel(14 + 50, top + 9 + 50)), QColor(20, 60, 160)) << "the logo itself";
    EXPECT_EQ(QColor(shot.pixel(5, top + 320)), QColor(0xFF, 0xFF, 0xE0)) << "the window's own colour";
    sample->Close();
}
