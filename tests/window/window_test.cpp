// The window, driven by real clicks and keys on real widgets (offscreen platform), against the
// scripted fake service over loopback.
#include <QAccessible>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <limits>

#ifdef Q_OS_WIN
#include <windows.h>  // Qt's headers have defined NOMINMAX
#endif

#include "app/startup.h"
#include "card_leaks.h"
#include "fake_card_reader.h"
#include "sale_texts.h"
#include "window/frm_velmora.h"
#include "window/window_font.h"

using namespace std::chrono_literals;
using namespace cardreader;
using namespace cardreader::testing_support;

namespace {

const QStringList kReplyFieldNames = {
    "txtIDReq",           "txtSerialTransaction", "txtTraceNumber", "txtTerminalNo",
    "txtTransactionDate", "txtTransactionTime",   "txtPAN",         "txtBIN",
    "txtAccountNo",       "txtReasonCode",        "txtReturnCode",  "txtPcId"};

// A UTF-8 text as a control shows it.
QString Shown(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { InstallWindowFont(); }

  void init() {
    // The layout's rows only read the window: they share one, as each new window costs about
    // two seconds under Wine.
    const bool reads_only = QTest::currentTestFunction() == QByteArray("controlsMatchTheLayout");
    if (reads_only && window_ && shared_window_) return;
    window_.reset();
    shared_window_ = reads_only;
    service_ = std::make_unique<FakeCardReader>();
    window_ = std::make_unique<TFrm_Velmora>();
    window_->show();
    // The operator's window has the keyboard, as it does under any window manager; a bare
    // display (Wine's on Xvfb) leaves that to the program.
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  }

  void cleanup() {
    if (shared_window_ && !QTest::currentTestFailed()) return;
    shared_window_ = false;
    window_.reset();
    service_.reset();
  }

  void cleanupTestCase() {
    window_.reset();
    service_.reset();
  }

  void startUpShowsTheWindowWithItsIcon() {
    window_.reset();
    window_ = ShowMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    const QImage icon = QApplication::windowIcon().pixmap(32, 32).toImage();
    QCOMPARE(icon.size(), QSize(32, 32));
    QVERIFY(icon.hasAlphaChannel());
    QCOMPARE(icon.pixelColor(0, 0).alpha(), 0);  // transparent corner, drawn body
    QCOMPARE(icon.pixelColor(16, 28).alpha(), 255);
    QCOMPARE(Status()->text(), QString());
  }

  void startsWithDefaultsAndAnEmptyPanel() {
    QCOMPARE(Edit("txtAmount")->text(), "1000");
    QCOMPARE(Edit("Edt_Port")->text(), "1024");
    for (const QString& name : kReplyFieldNames) QCOMPARE(Edit(name)->text(), QString());
    QCOMPARE(Status()->text(), QString());  // the form's placeholder never shows
    QCOMPARE(QApplication::focusWidget(), Button("Btn_Payment"));
    QCOMPARE(window_->size(), QSize(446, 296));
    QVERIFY(!Button("Btn_Payment")->isDefault() && !Button("Btn_Payment")->autoDefault());
    QVERIFY(!Button("Btn_Clear")->isDefault() && !Button("Btn_Clear")->autoDefault());
    for (QLineEdit* edit : window_->findChildren<QLineEdit*>())
      QCOMPARE(edit->maxLength(), std::numeric_limits<int>::max());  // no limit of its own
    const Qt::WindowFlags flags = window_->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint) &&
            !flags.testFlag(Qt::WindowMaximizeButtonHint));
#ifdef Q_OS_WIN
    // As Windows sees it: a sizeable tool window (small title bar, close box only, resizable
    // edges) that still has a taskbar button of its own.
    const auto handle = reinterpret_cast<HWND>(window_->winId());
    const LONG_PTR style = GetWindowLongPtrW(handle, GWL_STYLE);
    const LONG_PTR ex_style = GetWindowLongPtrW(handle, GWL_EXSTYLE);
    QVERIFY((ex_style & WS_EX_TOOLWINDOW) && (ex_style & WS_EX_APPWINDOW));
    QVERIFY((style & WS_THICKFRAME) && (style & WS_SYSMENU));
    QVERIFY(!(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)));
#endif
  }

  void controlsMatchTheLayout_data() {
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    const auto row = [](const char* name, const char* parent, QRect geometry, const QString& text) {
      QTest::newRow(name) << QString(parent) << geometry << text;
    };
    // Labels size themselves to their text; their widths are those of the texts in Tahoma at
    // 11 pixels, give or take a pixel or two of font rendering.
    row("Label1", "Frm_Velmora", {24, 15, 44, 13}, "Amount: ");
    row("Label2", "Frm_Velmora", {24, 47, 24, 13}, "Port:");
    row("Btn_Payment", "Frm_Velmora", {248, 11, 191, 25},
        u"\u0627\u0631\u0633\u0627\u0644 \u0641\u0631\u0648\u0634 \u0628\u0647 "
        u"\u06A9\u0627\u0631\u062A \u062E\u0648\u0627\u0646"_qs);
    row("txtAmount", "Frm_Velmora", {95, 12, 121, 21}, "1000");
    row("Edt_Port", "Frm_Velmora", {95, 44, 121, 21}, "1024");
    row("GroupBox1", "Frm_Velmora", {8, 71, 431, 218}, "Response");
    row("Label3", "GroupBox1", {8, 27, 37, 13}, "IDReq: ");
    row("Label4", "GroupBox1", {8, 54, 89, 13}, "SerialTransaction: ");
    row("Label5", "GroupBox1", {8, 81, 71, 13}, "TraceNumber: ");
    row("Label6", "GroupBox1", {8, 108, 60, 13}, "TerminalNo: ");
    row("Label7", "GroupBox1", {8, 135, 86, 13}, "TransactionDate: ");
    row("Label8", "GroupBox1", {8, 162, 85, 13}, "TransactionTime: ");
    row("Label9", "GroupBox1", {226, 27, 27, 13}, "PAN: ");
    row("Label10", "GroupBox1", {226, 81, 59, 13}, "AccountNo: ");
    row("Label11", "GroupBox1", {226, 108, 68, 13}, "ReasonCode: ");
    row("Label12", "GroupBox1", {226, 135, 65, 13}, "ReturnCode: ");
    row("Label13", "GroupBox1", {226, 162, 28, 13}, "PcId: ");
    row("Label14", "GroupBox1", {226, 54, 21, 13}, "BIN:");
    row("Lbl_ResponseMsg", "GroupBox1", {8, 192, 411, 13}, "");
    row("txtIDReq", "GroupBox1", {96, 23, 121, 21}, "");
    row("txtSerialTransaction", "GroupBox1", {96, 50, 121, 21}, "");
    row("txtTransactionTime", "GroupBox1", {96, 158, 121, 21}, "");
    row("txtPcId", "GroupBox1", {298, 158, 121, 21}, "");
    row("txtTraceNumber", "GroupBox1", {96, 77, 121, 21}, "");
    row("txtTerminalNo", "GroupBox1", {96, 104, 121, 21}, "");
    row("txtTransactionDate", "GroupBox1", {96, 131, 121, 21}, "");
    row("txtReturnCode", "GroupBox1", {298, 131, 121, 21}, "");
    row("txtReasonCode", "GroupBox1", {298, 104, 121, 21}, "");
    row("txtAccountNo", "GroupBox1", {298, 77, 121, 21}, "");
    row("txtBIN", "GroupBox1", {298, 50, 121, 21}, "");
    row("txtPAN", "GroupBox1", {298, 23, 121, 21}, "");
    row("Btn_Clear", "Frm_Velmora", {248, 40, 191, 25},
        u"\u067E\u0627\u06A9 \u0633\u0627\u0632\u06CC"_qs);
  }

  void controlsMatchTheLayout() {
    QFETCH(QString, parentName);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    const QString name = QTest::currentDataTag();
    auto* control = window_->findChild<QWidget*>(name);
    QVERIFY2(control, qPrintable(name));
    QCOMPARE(control->parentWidget()->objectName(), parentName);
    QCOMPARE(control->pos(), geometry.topLeft());
    QCOMPARE(control->layoutDirection(), Qt::LeftToRight);
    if (auto* label = qobject_cast<QLabel*>(control); label && label != Status()) {
      QCOMPARE(label->text(), text);
      QCOMPARE(label->size(), label->sizeHint());
      QVERIFY2(
          qAbs(label->width() - geometry.width()) <= 2,
          qPrintable(
              QString("%1 px in %2").arg(label->width()).arg(QFontInfo(label->font()).family())));
      // No text runs under the edit it names.
      const int text_end = label->x() + label->fontMetrics().horizontalAdvance(text.trimmed());
      QVERIFY2(text_end <= label->buddy()->x(), qPrintable(QString::number(text_end)));
    } else if (auto* status = qobject_cast<QLabel*>(control)) {
      QCOMPARE(status->text(), text);
      QCOMPARE(status->size(), geometry.size());
    } else if (auto* button = qobject_cast<QPushButton*>(control)) {
      QCOMPARE(button->text(), text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      QCOMPARE(edit->text(), text);
    } else if (auto* box = qobject_cast<QGroupBox*>(control)) {
      QCOMPARE(box->title(), text);
    }
    if (!qobject_cast<QLabel*>(control)) QCOMPARE(control->size(), geometry.size());
  }

  // At 150 or 200 percent (the system's scaling on Windows, Qt's scale factor elsewhere) the
  // form scales as a whole: the layout above holds in logical pixels, the window's pixels on
  // screen grow by the scale, and no control or text is cut off. The suite's scaled runs name
  // the scale they set up in CARDREADER_EXPECTED_SCALE.
  void theFormScalesAsAWhole() {
    const double scale = qEnvironmentVariable("CARDREADER_EXPECTED_SCALE", "1").toDouble();
    QCOMPARE(window_->devicePixelRatio(), scale);
    QCOMPARE(window_->size(), QSize(446, 296));
    QCOMPARE(window_->grab().size(), QSize(446, 296) * scale);
#ifdef Q_OS_WIN
    RECT client = {};
    GetClientRect(reinterpret_cast<HWND>(window_->winId()), &client);
    QCOMPARE(QSize(client.right, client.bottom), QSize(446, 296) * scale);
#endif
    for (QWidget* control : window_->findChildren<QWidget*>()) {
      if (control->objectName().isEmpty() || !control->isVisible()) continue;  // Qt's own parts
      QVERIFY2(control->parentWidget()->rect().contains(control->geometry()),
               qPrintable(control->objectName()));
    }
    for (QPushButton* button : window_->findChildren<QPushButton*>()) {
      QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) < button->width() - 8,
               qPrintable(button->objectName()));
    }
    const QGroupBox* box = window_->findChild<QGroupBox*>("GroupBox1");
    QVERIFY(box->fontMetrics().horizontalAdvance(box->title()) < box->width());
  }

  // Sized by its edges, the window never cuts a control off: it shrinks no further than the
  // form, and larger it shows empty window area with every control where it was. On Windows the
  // size is asked of the system, as dragging an edge does.
  void resizingKeepsEveryControlWhole() {
    QHash<QWidget*, QRect> designed;
    for (QWidget* control : window_->findChildren<QWidget*>())
      designed[control] = control->geometry();
    const auto resize_to = [this](QSize size) {
#ifdef Q_OS_WIN
      const auto handle = reinterpret_cast<HWND>(window_->winId());
      RECT frame = {0, 0, size.width(), size.height()};
      AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_EXSTYLE)));
      SetWindowPos(handle, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
#else
      window_->resize(size);
#endif
      QCoreApplication::processEvents();
    };
    resize_to({182, 122});
    QCOMPARE(window_->size(), QSize(446, 296));
#ifdef Q_OS_WIN
    RECT client = {};
    GetClientRect(reinterpret_cast<HWND>(window_->winId()), &client);
    QCOMPARE(QSize(client.right, client.bottom), QSize(446, 296) * window_->devicePixelRatio());
#endif
    resize_to({700, 500});
    QTRY_COMPARE(window_->size(), QSize(700, 500));
    for (auto [control, geometry] : designed.asKeyValueRange()) {
      QVERIFY2(control->geometry() == geometry, qPrintable(control->objectName()));
    }
  }

  void windowTextsKeepTheirCodePoints() {
    QCOMPARE(window_->windowTitle(),
             u"\u062A\u0633\u062A \u062F\u0633\u062A\u06AF\u0627\u0647 \u06A9\u0627\u0631\u062A "
             u"\u062E\u0648\u0627\u0646 Velmora - 1396.11.12"_qs);
    const QFont status = Status()->font();
    QVERIFY(status.bold());
    QCOMPARE(Status()->alignment(), Qt::AlignCenter);
    QCOMPARE(window_->font().pixelSize(), 11);
    QCOMPARE(window_->font().family(), "Tahoma");
  }

  void screenReadersFindEveryControlByName() {
    // Each edit is named by the label beside it, as a screen reader announces it.
    const std::pair<const char*, const char*> edits[] = {
        {"txtAmount", "Amount: "},
        {"Edt_Port", "Port:"},
        {"txtIDReq", "IDReq: "},
        {"txtSerialTransaction", "SerialTransaction: "},
        {"txtTraceNumber", "TraceNumber: "},
        {"txtTerminalNo", "TerminalNo: "},
        {"txtTransactionDate", "TransactionDate: "},
        {"txtTransactionTime", "TransactionTime: "},
        {"txtPAN", "PAN: "},
        {"txtBIN", "BIN:"},
        {"txtAccountNo", "AccountNo: "},
        {"txtReasonCode", "ReasonCode: "},
        {"txtReturnCode", "ReturnCode: "},
        {"txtPcId", "PcId: "},
    };
    for (const auto& [edit, label] : edits) {
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(Edit(edit));
      QVERIFY2(accessible, edit);
      QCOMPARE(accessible->text(QAccessible::Name).trimmed(), QString(label).trimmed());
      QCOMPARE(accessible->role(), QAccessible::EditableText);
    }
    for (const char* button : {"Btn_Payment", "Btn_Clear"}) {
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(Button(button));
      QCOMPARE(accessible->text(QAccessible::Name), Button(button)->text());
      QVERIFY(accessible->actionInterface()->actionNames().contains(
          QAccessibleActionInterface::pressAction()));
    }

    Serve("\"ReasonCode\": 0\n\"ReturnCode\": 100\n");
    QTest::keyClick(Button("Btn_Payment"), Qt::Key_Space);  // the keyboard presses it too
    QAccessibleInterface* status = QAccessible::queryAccessibleInterface(Status());
    QCOMPARE(status->text(QAccessible::Name), "Status");
    QCOMPARE(status->text(QAccessible::Description), Shown(kDeviceSuccessText));
    QTest::mouseClick(Button("Btn_Clear"), Qt::LeftButton);
    QCOMPARE(status->text(QAccessible::Description), QString());
  }

  void tabOrderFollowsTheForm() {
    const QStringList expected =
        QStringList{"Btn_Payment", "txtAmount", "Edt_Port"} + QStringList{"txtIDReq",
                                                                          "txtSerialTransaction",
                                                                          "txtTransactionTime",
                                                                          "txtPcId",
                                                                          "txtTraceNumber",
                                                                          "txtTerminalNo",
                                                                          "txtTransactionDate",
                                                                          "txtReturnCode",
                                                                          "txtReasonCode",
                                                                          "txtAccountNo",
                                                                          "txtBIN",
                                                                          "txtPAN",
                                                                          "Btn_Clear",
                                                                          "Btn_Payment"};
    QStringList visited{QApplication::focusWidget()->objectName()};
    for (int i = 1; i < expected.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, expected);
  }

  void sendFillsTheFieldsAndColoursTheStatus() {
    service_->Serve({ReadRequest(),
                     Send("{\r\n\"ReqID\": \"17\",\r\n\"PAN\": \"6037991234567890\",\r\n"
                          "\"ReasonCode\": \"0\",\r\n\"ReturnCode\": \"100\"\r\n}\r\n"),
                     Close()});
    TypeInto("Edt_Port", QString::number(service_->Port()));
    QTest::mouseClick(Button("Btn_Payment"), Qt::LeftButton);

    QCOMPARE(Edit("txtIDReq")->text(), "17");
    QCOMPARE(Edit("txtPAN")->text(), "603799******7890");
    QCOMPARE(Edit("txtReasonCode")->text(), "0");
    QCOMPARE(Edit("txtReturnCode")->text(), "100");
    QCOMPARE(Status()->text(), Shown(kDeviceSuccessText));
    QCOMPARE(StatusColour(), DrawnColour(Colour::kGreen));
    QVERIFY(service_->WaitUntilServed(1, 2s));
    QVERIFY(service_->Received().at(0).find("\"Amount\":\"1000\"") != std::string::npos);
  }

  // From the first sale on, the reply's fields and the status line paint their own
  // backgrounds, for speed; the window must look as it would with each drawn on the group box
  // behind it.
  void theReplyLooksAsItWouldOnTheGroupBox() {
    const QList<QLineEdit*> fields =
        window_->findChild<QGroupBox*>("GroupBox1")->findChildren<QLineEdit*>();
    QCOMPARE(fields.size(), 12);
    Serve(TypicalReply());
    QTest::mouseClick(Button("Btn_Payment"), Qt::LeftButton);
    QCOMPARE(Status()->text(), Shown(kDeviceSuccessText));
    QVERIFY(Status()->autoFillBackground());
    const QImage own = window_->grab().toImage();
    // As the form has them: showing the group box through, the fields' background their base.
    Status()->setAutoFillBackground(false);
    for (QLineEdit* field : fields) {
      field->setAutoFillBackground(false);
      field->setBackgroundRole(QPalette::Base);
    }
    QVERIFY(own == window_->grab().toImage());
  }

  // A Persian keyboard types the port in its own digits, with its own thousands separator (or, on
  // some layouts, the Arabic comma); they read as the digits and the comma they are.
  void portTypedInPersianOrArabicIndicDigits_data() {
    QTest::addColumn<int>("zero");
    QTest::addColumn<QString>("separator");
    QTest::newRow("Persian") << 0x06F0 << QString();
    QTest::newRow("Arabic-Indic") << 0x0660 << QString();
    QTest::newRow("Persian, thousands separator") << 0x06F0 << QString(u'\u066C');
    QTest::newRow("Arabic-Indic, Arabic comma") << 0x0660 << QString(u'\u060C');
  }

  void portTypedInPersianOrArabicIndicDigits() {
    QFETCH(int, zero);
    QFETCH(QString, separator);
    service_->Serve({ReadRequest(), Send("\"ReqID\": 6\n\"ReturnCode\": 100\n"), Close()});
    TypeInto("Edt_Port", QString());
    QString typed;
    for (const QChar digit : QString::number(service_->Port())) {
      typed += QChar(zero + digit.digitValue());
    }
    typed.insert(typed.size() - 3, separator);
    // Key by key, each carrying its character as text, as a Persian keyboard layout sends them.
    for (const QChar character : typed) {
      QTest::sendKeyEvent(QTest::Click, Edit("Edt_Port"), Qt::Key_unknown, QString(character),
                          Qt::NoModifier);
    }
    QTest::mouseClick(Button("Btn_Payment"), Qt::LeftButton);
    QCOMPARE(Edit("txtIDReq")->text(), "6");
    QCOMPARE(StatusColour(), DrawnColour(Colour::kGreen));
  }

  // Each value shows its characters in the order they came: a direction control is shown
  // escaped, as cardreader-sale writes it, so that it reorders nothing, while the status rule
  // reads the codes as they came. The card-number field shows at most the first 6 and last 4
  // digits of the line's number, however the service wrote it.
  void replyValuesShowAsTheyCame_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QColor>("colour");
    const QColor green = DrawnColour(Colour::kGreen);
    QTest::newRow("comma inside") << "txtPAN" << QByteArray("\"PAN\": \"6037,998765432108\",\r\n")
                                  << "603799******2108" << green;
    QTest::newRow("blanks and dashes")
        << "txtPAN" << QByteArray("\"PAN\": \"6037 9987-6543 2108\",\r\n") << "6037 99**-**** 2108"
        << green;
    QTest::newRow("Persian digits")
        << "txtPAN"
        << QByteArray(
               "\"PAN\": \"\u06F6\u06F0\u06F3\u06F7\u06F9\u06F9\u06F8\u06F7\u06F6\u06F5"
               "\u06F4\u06F3\u06F2\u06F1\u06F0\u06F8\",\r\n")
        << QString::fromUtf8("\u06F6\u06F0\u06F3\u06F7\u06F9\u06F9******\u06F2\u06F1\u06F0\u06F8")
        << green;
    QTest::newRow("no blank after the colon")
        << "txtPAN" << QByteArray("\"PAN\":\"6037998765432108\",\r\n") << "03799******2108"
        << green;
    QTest::newRow("an override before the number")
        << "txtIDReq" << QByteArray("\"ReqID\": \"\u202E12345\",\r\n") << "\\u202E12345" << green;
    QTest::newRow("an override before a card number")
        << "txtPAN" << QByteArray("\"PAN\": \"\u202E6037998765437893\",\r\n")
        << "\\u202E603799******7893" << green;
    QTest::newRow("marks inside the BIN")
        << "txtBIN" << QByteArray("\"BIN\": \"60\u200F37\u200E99\",\r\n") << "60\\u200F37\\u200E99"
        << green;
    QTest::newRow("an embedding and an isolate")
        << "txtAccountNo"
        << QByteArray("\"AccountNo\": \"\u202B01\u202C\u206602\u2069\u061C\",\r\n")
        << "\\u202B01\\u202C\\u206602\\u2069\\u061C" << green;
    // The status rule reads the code as the service wrote it, as cardreader-sale does: a
    // direction control makes it no number, read as 0, a device result without a message.
    QTest::newRow("a mark after the return code")
        << "txtReturnCode" << QByteArray("\"ReturnCode\": \"100\u200E\",\r\n") << "100\\u200E"
        << DrawnColour(Colour::kRed);
    // A wide-character number copied byte for byte, and other characters no one sees between
    // the digits: the field draws them as blanks or not at all.
    const auto between = [](const QByteArray& digits, const QByteArray& separator) {
      QByteArray out(1, digits.front());
      for (char digit : digits.mid(1)) out += separator + digit;
      return out;
    };
    for (const QByteArray& separator :
         {QByteArray(1, '\0'), QByteArray("\x7F"), QByteArray("\u0301"), QByteArray("\u2800")}) {
      QTest::newRow(("between the digits U+" +
                     QByteArray::number(QString::fromUtf8(separator).front().unicode(), 16))
                        .constData())
          << "txtPAN"
          << "\"PAN\": \"" + between("4539148803436467", separator) + "\",\r\n"
          << QString::fromUtf8(between("453914******6467", separator)) << green;
    }
  }

  void replyValuesShowAsTheyCame() {
    QFETCH(QString, field);
    QFETCH(QByteArray, line);
    QFETCH(QString, shown);
    QFETCH(QColor, colour);
    const std::string ends = field == "txtReturnCode" ? "" : "\"ReturnCode\": 100\r\n";
    service_->Serve({ReadRequest(), Send(line.toStdString() + ends), Close()});
    TypeInto("Edt_Port", QString::number(service_->Port()));
    QTest::mouseClick(Button("Btn_Payment"), Qt::LeftButton);
    QCOMPARE(Edit(field)->text(), shown);
    QCOMPARE(StatusColour(), colour);
  }

  // The card-data property over the window's own fields: each generated reply (and amount)
  // runs through the window by a real click beside its twin, a number that differs only in the
  // digits to hide, and no field nor the status shows anything that tells them apart.
  void noFieldShowsWhatACardNumberHides() {
    for (unsigned seed = 1; seed <= 200; ++seed) {
      leaks::SeededChoices choose(seed);
      const leaks::Writing writing = leaks::ChooseWriting(choose);
      const auto cases = leaks::TwinCases(choose, writing);
      std::array<QStringList, 2> shown;
      for (std::size_t twin = 0; twin < cases.size(); ++twin) {
        std::vector<Step> script{ReadRequest()};
        for (const ReplyPiece& piece : cases[twin].pieces) script.push_back(Send(piece.bytes));
        // A connection left open would wait out the read timeout: its end is a close here.
        script.push_back(cases[twin].end == RecordedEnd::kReset ? Reset() : Close());
        service_->Serve(std::move(script));
        TypeInto("Edt_Port", QString::number(service_->Port()));
        TypeTextInto("txtAmount", Shown(cases[twin].amount));
        QTest::mouseClick(Button("Btn_Payment"), Qt::LeftButton);
        for (const QString& name : kReplyFieldNames) shown[twin] << Edit(name)->text();
        shown[twin] << Status()->text();
      }
      QVERIFY2(shown[0] == shown[1],
               qPrintable(QString("seed %1:\n%2\n%3")
                              .arg(seed)
                              .arg(shown[0].join(" | "), shown[1].join(" | "))));
    }
  }

  void clearEmptiesTheReplyAndKeepsInputsAndColour() {
    Serve("\"ReqID\": 5\n\"ReasonCode\": 0\n\"ReturnCode\": 104\n");
    TypeInto("txtAmount", "250");
    QTest::mouseClick(Button("Btn_Payment"), Qt::LeftButton);
    QCOMPARE(StatusColour(), DrawnColour(Colour::kRed));
    QVERIFY(!Status()->text().isEmpty());

    QTest::mouseClick(Button("Btn_Clear"), Qt::LeftButton);
    for (const QString& name : kReplyFieldNames) QCOMPARE(Edit(name)->text(), QString());
    QCOMPARE(Status()->text(), QString());
    QCOMPARE(StatusColour(), DrawnColour(Colour::kRed));
    QCOMPARE(Edit("txtAmount")->text(), "250");
    QCOMPARE(Edit("Edt_Port")->text(), QString::number(service_->Port()));

    // The next message comes in the colour that its codes give.
    Serve("\"ReturnCode\": 100\n");
    QTest::mouseClick(Button("Btn_Payment"), Qt::LeftButton);
    QCOMPARE(StatusColour(), DrawnColour(Colour::kGreen));
  }

  void replyOverwritesOnlyItsFieldsAndReadsAHandTypedReason() {
    TypeInto("txtPcId", "typed by hand");
    TypeInto("txtReasonCode", "109");
    Serve("\"ReqID\": 8\n\"ReturnCode\": 51\n");
    QTest::mouseClick(Button("Btn_Payment"), Qt::LeftButton);
    QCOMPARE(Edit("txtIDReq")->text(), "8");
    QCOMPARE(Edit("txtPcId")->text(), "typed by hand");
    QCOMPARE(Status()->text(), Shown(kBank51Text));
    QCOMPARE(StatusColour(), DrawnColour(Colour::kBlack));
  }

  // A sale that ends after a field arrived but before a return code empties the status line, so
  // the previous sale's green never stands beside this sale's values; its colour stays, as after
  // a clear. A sale that changed no field leaves the previous status on screen.
  void aFailedSaleLeavesNoOldVerdictBesideNewValues_data() {
    QTest::addColumn<int>("ending");
    QTest::addColumn<QString>("idAfter");
    QTest::addColumn<bool>("statusKept");
    QTest::newRow("line too long") << int(kLineTooLong) << "2" << false;
    QTest::newRow("connection reset") << int(kReset) << "2" << false;
    QTest::newRow("closed without ReturnCode") << int(kCloseWithoutReturnCode) << "2" << false;
    QTest::newRow("refused") << int(kRefused) << "1" << true;
    QTest::newRow("hung up before any line") << int(kHangup) << "1" << true;
  }

  void aFailedSaleLeavesNoOldVerdictBesideNewValues() {
    QFETCH(int, ending);
    QFETCH(QString, idAfter);
    QFETCH(bool, statusKept);
    const QString approved = Shown(kDeviceSuccessText);
    Serve("\"ReqID\": 1\n\"ReasonCode\": 0\n\"ReturnCode\": 100\n");
    QTest::mouseClick(Button("Btn_Payment"), Qt::LeftButton);
    QCOMPARE(Status()->text(), approved);

    const std::string fields = "\"ReqID\": 2\n\"ReasonCode\": 109\n";
    switch (ending) {
      case kLineTooLong:
        service_->Serve({ReadRequest(), Send(fields + std::string(16385, 'x') + "\n"), Close()});
        break;
      case kReset:
        service_->Serve({ReadRequest(), Send(fields), Reset()});
        break;
      case kCloseWithoutReturnCode:
        service_->Serve({ReadRequest(), Send(fields), Close()});
        break;
      case kRefused:
        TypeInto("Edt_Port", QString::number(UnusedPort()));
        break;
      case kHangup:
        service_->Serve({Hangup()});
        break;
    }
    QTest::mouseClick(Button("Btn_Payment"), Qt::LeftButton);

    QCOMPARE(Edit("txtIDReq")->text(), idAfter);
    QCOMPARE(Edit("txtReasonCode")->text(), statusKept ? "0" : "109");
    QCOMPARE(Status()->text(), statusKept ? approved : QString());
    QCOMPARE(StatusColour(), DrawnColour(Colour::kGreen));
  }

  // While a sale runs, its first field has already emptied the previous sale's verdict: a
  // service that sends a field and goes quiet never shows beside the earlier green.
  void aRunningSaleShowsNoOldVerdict() {
    Serve("\"ReqID\": 1\n\"ReasonCode\": 0\n\"ReturnCode\": 100\n");
    QTest::mouseClick(Button("Btn_Payment"), Qt::LeftButton);
    QCOMPARE(Status()->text(), Shown(kDeviceSuccessText));

    service_->Serve({ReadRequest(), Send("\"ReqID\": 2\n"), Hold(), Close()});
    QString status_while_running = "not read";
    DuringTheExchange(
        [&] {
          status_while_running = Status()->text();
          service_->Release();
        },
        "2");
    QTest::mouseClick(Button("Btn_Payment"), Qt::LeftButton);

    QCOMPARE(status_while_running, QString());
    QCOMPARE(StatusColour(), DrawnColour(Colour::kGreen));
  }

  void inputDuringAnExchangeIsHandledAfterItInOrder() {
    service_->Serve({ReadRequest(), Send("\"ReqID\": 1\n"), Hold(), Close()});
    service_->Serve({ReadRequest(), Send("\"ReqID\": 2\n"), Close()});
    TypeInto("Edt_Port", QString::number(service_->Port()));

    bool clicked_during_exchange = false;
    QString amount_during_exchange;
    DuringTheExchange([&] {
      QTest::mouseClick(Button("Btn_Payment"), Qt::LeftButton);
      QTest::keyClicks(Edit("txtAmount"), "5");
      clicked_during_exchange = service_->Connections() == 1;
      amount_during_exchange = Edit("txtAmount")->text();
      service_->Release();
    });
    QTest::mouseClick(Button("Btn_Payment"), Qt::LeftButton);

    QVERIFY(clicked_during_exchange);
    QCOMPARE(amount_during_exchange, "1000");  // held, not typed yet
    QCOMPARE(Edit("txtIDReq")->text(), "1");
    QTRY_COMPARE(Edit("txtIDReq")->text(), "2");  // the held click ran the next sale
    QTRY_COMPARE(Edit("txtAmount")->text(), "10005");
    QVERIFY(service_->WaitUntilServed(2, 2s));
    QVERIFY(service_->Received().at(1).find("\"Amount\":\"1000\"") != std::string::npos);
  }

  // Actions that reach a button without any input event to hold: a screen reader's press, and
  // clicks made by a program. Each waits for the running exchange, which alone is connected
  // and shows the busy cursor until it ends.
  void actionsDuringAnExchangeWaitForItsEnd_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("how");
    QTest::addColumn<QString>("idAfter");
    QTest::newRow("screen reader presses send") << "Btn_Payment" << int(kAccessiblePress) << "2";
    QTest::newRow("screen reader presses clear") << "Btn_Clear" << int(kAccessiblePress) << "";
    QTest::newRow("program clicks send") << "Btn_Payment" << int(kClick) << "2";
    QTest::newRow("program animates a click on clear") << "Btn_Clear" << int(kAnimateClick) << "";
  }

  void actionsDuringAnExchangeWaitForItsEnd() {
    QFETCH(QString, button);
    QFETCH(int, how);
    QFETCH(QString, idAfter);
    service_->Serve({ReadRequest(), Send("\"ReqID\": 1\n"), Hold(), Close()});
    service_->Serve({ReadRequest(), Send("\"ReqID\": 2\n"), Close()});
    TypeInto("Edt_Port", QString::number(service_->Port()));

    QStringList seen;  // what the exchange looked like at each point
    const auto look = [&] {
      const QCursor* cursor = QGuiApplication::overrideCursor();
      seen << QString("connections %1, id %2, %3")
                  .arg(service_->Connections())
                  .arg(Edit("txtIDReq")->text(),
                       cursor && cursor->shape() == Qt::WaitCursor ? "busy" : "normal");
    };
    DuringTheExchange([&] {
      QAbstractButton* target = Button(button);
      if (how == kAccessiblePress) {
        QAccessible::queryAccessibleInterface(target)->actionInterface()->doAction(
            QAccessibleActionInterface::pressAction());
      } else if (how == kClick) {
        target->click();
      } else {
        target->animateClick();
      }
      look();
      // Once more past an animated click's own delay, then the service may end the exchange.
      QTimer::singleShot(300ms, window_.get(), [&] {
        look();
        service_->Release();
      });
    });
    QTest::mouseClick(Button("Btn_Payment"), Qt::LeftButton);
    look();

    QCOMPARE(seen, QStringList({"connections 1, id 1, busy", "connections 1, id 1, busy",
                                "connections 1, id 1, normal"}));
    QTRY_COMPARE(Edit("txtIDReq")->text(), idAfter);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QVERIFY(service_->WaitUntilServed(idAfter.isEmpty() ? 1 : 2, 2s));
    QCOMPARE(service_->Connections(), idAfter.isEmpty() ? 1 : 2);
  }

  void theCursorIsNormalAgainHoweverTheExchangeEnds() {
    TypeInto("Edt_Port", QString::number(UnusedPort()));  // refused at once
    QTest::mouseClick(Button("Btn_Payment"), Qt::LeftButton);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

    service_->Serve({ReadRequest(), Send("\"ReqID\": 3\n"), Hold()});
    TypeInto("Edt_Port", QString::number(service_->Port()));
    DuringTheExchange([this] { window_->close(); }, "3");
    QTest::mouseClick(Button("Btn_Payment"), Qt::LeftButton);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
  }

  // Text dropped onto a field during an exchange lands after it, with the data it carried.
  void textDroppedDuringAnExchangeLandsAfterIt() {
    service_->Serve({ReadRequest(), Send("\"ReqID\": 1\n"), Hold(), Close()});
    TypeInto("Edt_Port", QString::number(service_->Port()));
    QLineEdit* amount = Edit("txtAmount");
    QString amount_during_exchange;
    DuringTheExchange([&] {
      QMimeData data;
      data.setText("25");
      // As the window system delivers a drag: to the window, which finds the widget.
      QWindow* window = window_->windowHandle();
      const QPoint at = amount->mapTo(window_.get(), amount->rect().center());
      QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
      QApplication::sendEvent(window, &enter);  // the drag itself passes
      QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
      QApplication::sendEvent(window, &drop);
      amount_during_exchange = amount->text();
      service_->Release();
    });
    QTest::mouseClick(Button("Btn_Payment"), Qt::LeftButton);
    QCOMPARE(amount_during_exchange, "1000");
    QTRY_VERIFY(amount->text().contains("25"));
  }

  // Under the sanitizer preset this also shows that no exchange leaks, whatever way it ends.
  void aThousandExchangesEndWithTheLastReply() {
#ifdef Q_OS_WIN
    // Under Wine an exchange costs about a quarter of a second of socket emulation; a hundred
    // take the same paths through Windows sockets. Linux runs the thousand, under sanitizers.
    const int exchanges = 100;
#else
    const int exchanges = 1000;
#endif
    for (int i = 0; i < exchanges; ++i) {
      const std::string id = "\"ReqID\": " + std::to_string(i) + "\n";
      switch (i % 3) {
        case 0:
          service_->Serve({ReadRequest(), Send(id + "\"ReturnCode\": 100\n"), Close()});
          break;
        case 1:
          service_->Serve({ReadRequest(), Send(id + "\"ReturnCode\": 5"), Reset()});
          break;
        default:
          service_->Serve({Hangup()});
          break;
      }
    }
    TypeInto("Edt_Port", QString::number(service_->Port()));
    for (int i = 0; i < exchanges; ++i) QTest::mouseClick(Button("Btn_Payment"), Qt::LeftButton);

    QVERIFY(service_->WaitUntilServed(exchanges, 10s));
    QCOMPARE(Edit("txtIDReq")->text(), QString::number(exchanges - 1));  // the last is a good one
    QCOMPARE(Edit("txtReturnCode")->text(), "100");
    QCOMPARE(StatusColour(), DrawnColour(Colour::kGreen));
  }

  // The same through the window system's path, as a real mouse click arrives: the held clicks
  // must land where they were made, not where the pointer went afterwards.
  void clicksOnTheWindowDuringAnExchangeLandWhereTheyWereMade() {
    service_->Serve({ReadRequest(), Send("\"ReqID\": 1\n\"ReturnCode\": 100\n"), Hold(), Close()});
    TypeInto("Edt_Port", QString::number(service_->Port()));
    QWindow* window = window_->windowHandle();
    const auto centre = [this](const char* name) {
      auto* control = window_->findChild<QWidget*>(name);
      return control->mapTo(window_.get(), control->rect().center());
    };
    DuringTheExchange([&] {
      QTest::mouseClick(window, Qt::LeftButton, {}, centre("Btn_Clear"));
      QTest::mouseClick(window, Qt::LeftButton, {}, centre("txtAmount"));
      service_->Release();
    });
    QTest::mouseClick(window, Qt::LeftButton, {}, centre("Btn_Payment"));

    QTRY_COMPARE(Edit("txtIDReq")->text(), QString());  // the clear ran after the reply
    QCOMPARE(Status()->text(), QString());
    QTRY_COMPARE(QApplication::focusWidget(), Edit("txtAmount"));
  }

  void closingDuringASilentExchangeEndsItAtOnce() {
    service_->Serve({ReadRequest(), Send("\"ReqID\": 3\n"), Hold()});
    TypeInto("Edt_Port", QString::number(service_->Port()));
    // The close drops the connection there and then: the service, which would otherwise hold it
    // for 30 s, sees its peer go away while the exchange is still on the stack.
    bool dropped_at_close = false;
    DuringTheExchange(
        [this, &dropped_at_close] {
          window_->close();
          dropped_at_close = service_->WaitUntilServed(1, 20s);
        },
        "3");
    QTest::mouseClick(Button("Btn_Payment"), Qt::LeftButton);
    QVERIFY(dropped_at_close);
    QVERIFY(!window_->isVisible());
    QCOMPARE(Edit("txtIDReq")->text(), "3");
  }

 private:
  enum How { kAccessiblePress, kClick, kAnimateClick };
  enum Ending { kLineTooLong, kReset, kCloseWithoutReturnCode, kRefused, kHangup };

  // Runs `action` once the running exchange has shown the request id `id` that the scripted
  // service sends first: the service then holds the connection until the test releases it, so
  // the action lands inside the exchange however slowly the machine runs.
  void DuringTheExchange(std::function<void()> action, const QString& id = "1") {
    auto* watch = new QTimer(window_.get());
    watch->setInterval(5ms);
    QObject::connect(watch, &QTimer::timeout, window_.get(), [this, watch, action, id] {
      if (Edit("txtIDReq")->text() != id) return;
      watch->stop();
      watch->deleteLater();
      action();
    });
    watch->start();
  }

  QLineEdit* Edit(const QString& name) const { return window_->findChild<QLineEdit*>(name); }
  QPushButton* Button(const QString& name) const { return window_->findChild<QPushButton*>(name); }
  QLabel* Status() const { return window_->findChild<QLabel*>("Lbl_ResponseMsg"); }
  QColor StatusColour() const { return Status()->palette().color(QPalette::WindowText); }

  void TypeInto(const QString& name, const QString& text) {
    QLineEdit* edit = Edit(name);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
  }

  // Types `text` key by key, each key carrying its character as text, as a keyboard layout of
  // any script sends it (QTest's key clicks know ASCII only).
  void TypeTextInto(const QString& name, const QString& text) {
    TypeInto(name, QString());
    for (qsizetype at = 0; at < text.size();) {
      const qsizetype length = text.at(at).isHighSurrogate() && at + 1 < text.size() ? 2 : 1;
      QTest::sendKeyEvent(QTest::Click, Edit(name), Qt::Key_unknown, text.mid(at, length),
                          Qt::NoModifier);
      at += length;
    }
  }

  // Queues one reply for the next sale and points the port field at the service.
  void Serve(const std::string& reply) {
    service_->Serve({ReadRequest(), Send(reply), Close()});
    TypeInto("Edt_Port", QString::number(service_->Port()));
  }

  std::unique_ptr<FakeCardReader> service_;
  std::unique_ptr<TFrm_Velmora> window_;
  bool shared_window_ = false;  // kept from one row of a function that only reads to the next
};

// QTEST_MAIN's steps, with the event dispatcher chosen as the program's start-up chooses it.
int main(int argc, char* argv[]) {
  cardreader::ChooseEventDispatcher();
  QApplication application(argc, argv);
  QApplication::setAttribute(Qt::AA_Use96Dpi, true);
  WindowTest test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}
#include "window_test.moc"
