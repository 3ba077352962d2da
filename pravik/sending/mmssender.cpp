/*
 * Builds and runs the MMS sender: a recipient list cut down to mobile numbers, a subject of up to
 * 8 counted characters, and up to five frames, each with one kept picture, one kept sound, text
 * and a play time, plus a preview of the current frame. The five frame pages are created once and
 * live permanently in PageControl1. A hidden tab is an unused frame, and Button5Click and
 * Button7Click add or remove frames by showing a hidden tab, or by emptying a page and moving it
 * to the end, hidden. Frame records tie each page to its widgets, and FrameAt finds a record by
 * page pointer because pages change position. SendNow walks the five positions, reads each kept
 * file, enforces the 50K total and hands the job to RunSend. fillRecordSender and LoadFrames move
 * frames to and from RecordSender by the same positions.
 */
#include "sending/mmssender.h"

#include "appfiles.h"
#include "data/datamodule.h"
#include "gbk.h"
#include "messagebox.h"
#include "send/sendstate.h"
#include "gateway/serviceguards.h"
#include "data/textroutines.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>

QPointer<TSendSMS2Form> SendSMS2Form;

namespace {

using MsgBox::Tip;
// 51200 bytes: the limit for each file, and also for the subject, texts and files together.
constexpr qint64 MmsLimit = 51200;

// Shows the file scaled to fit 120 by 120 with its aspect ratio kept, or clears the label when the
// image cannot be read.
void showPicture(QLabel *label, const QString &path)
{
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull())
        label->clear();
    else
        label->setPixmap(QPixmap::fromImage(image.scaled(120, 120, Qt::KeepAspectRatio)));
}

} // namespace

// 91000 is passed as the drafts node whose tree caption this window updates.
TSendSMS2Form::TSendSMS2Form(QWidget *parent) : TMediaSenderForm(parent, TSenderKind::MMS, 91000)
{
    setObjectName(QStringLiteral("SendSMS2Form"));
    setWindowTitle(QStringLiteral("群发彩信"));
    // The global is a QPointer, so it clears itself when this window is destroyed.
    SendSMS2Form = this;

    QHBoxLayout *top = buildTopRow(QStringLiteral("添加新号码"), TypedInKind::Mms, QStringLiteral("选择手机号码"),
                                   QStringLiteral("ContactMobil1"));

    QWidget *list = buildRecipientPanel(QStringLiteral("手机号码"), true);

    // The message panel.
    Label26 = new QLabel(this);
    Label26->setObjectName(QStringLiteral("Label26"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Label25 = new QLabel(QStringLiteral("图片的标准大小是120*120,所有内容不能超过50K"), this);
    Label25->setObjectName(QStringLiteral("Label25"));
    Button5 = SenderButton(this, QStringLiteral("Button5"), QStringLiteral("增加桢"));
    Button7 = SenderButton(this, QStringLiteral("Button7"), QStringLiteral("删除当前桢"));
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));

    // Frame i takes its widgets' object names from index i of these six parallel tables, so the
    // tables must stay aligned.
    const char *pages[] = {"TabSheet1", "TabSheet2", "TabSheet3", "TabSheet4", "TabSheet5"};
    const char *durations[] = {"Edit2", "Edit3", "Edit11", "Edit5", "Edit4"};
    const char *pictures[] = {"ListView1", "ListView3", "ListView19", "ListView7", "ListView5"};
    const char *images[] = {"Image2", "Image4", "Image9", "Image17", "Image11"};
    const char *sounds[] = {"ListView2", "ListView4", "ListView20", "ListView8", "ListView6"};
    const char *memos[] = {"Memo1", "Memo2", "Memo10", "Memo4", "Memo3"};
    for (int i = 0; i < 5; ++i) {
        Frame &f = Frames[size_t(i)];
        f.Page = new QWidget;
        f.Page->setObjectName(QString::fromLatin1(pages[i]));
        f.Duration = new QLineEdit(f.Page);
        f.Duration->setObjectName(QString::fromLatin1(durations[i]));
        // The validator and the length cap allow only zero to three digits, so a play time is
        // empty or 0 to 999.
        f.Duration->setMaxLength(3);
        f.Duration->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), f.Duration));
        f.Pictures = new QListWidget(f.Page);
        f.Pictures->setObjectName(QString::fromLatin1(pictures[i]));
        f.Pictures->setMaximumHeight(40);
        f.Image = new QLabel(f.Page);
        f.Image->setObjectName(QString::fromLatin1(images[i]));
        f.Image->setFixedSize(120, 120);
        f.Sounds = new QListWidget(f.Page);
        f.Sounds->setObjectName(QString::fromLatin1(sounds[i]));
        f.Sounds->setMaximumHeight(40);
        f.Text = new QPlainTextEdit(f.Page);
        f.Text->setObjectName(QString::fromLatin1(memos[i]));

        // Each page gets its own add buttons; their object names repeat across the pages.
        auto *addPicture = SenderButton(f.Page, QStringLiteral("Button3"), QStringLiteral("添加(&A)..."));
        auto *addSound = SenderButton(f.Page, QStringLiteral("Button2"), QStringLiteral("添加(&A)..."));
        auto *form = new QFormLayout(f.Page);
        auto *duration = new QHBoxLayout;
        duration->addWidget(f.Duration);
        duration->addWidget(new QLabel(QStringLiteral("(单位:秒)"), f.Page));
        form->addRow(QStringLiteral("本桢播放时间:"), duration);
        auto *picture = new QHBoxLayout;
        picture->addWidget(f.Pictures, 1);
        picture->addWidget(addPicture);
        picture->addWidget(f.Image);
        form->addRow(QStringLiteral("图片："), picture);
        auto *sound = new QHBoxLayout;
        sound->addWidget(f.Sounds, 1);
        sound->addWidget(addSound);
        form->addRow(QStringLiteral("声音："), sound);
        form->addRow(QStringLiteral("文字："), f.Text);

        // The lists' menus.
        for (QListWidget *listView : {f.Pictures, f.Sounds}) {
            const bool isPicture = listView == f.Pictures;
            listView->setContextMenuPolicy(Qt::ActionsContextMenu);
            auto *add = new QAction(QStringLiteral("添加(&A)..."), listView);
            auto *del = new QAction(QStringLiteral("删除(&D)"), listView);
            del->setObjectName(isPicture ? QStringLiteral("MenuItem1") : QStringLiteral("MenuItem3"));
            listView->addAction(add);
            listView->addAction(del);
            // The menu's add action clicks the page's matching button, so both share one file
            // dialog.
            connect(add, &QAction::triggered, isPicture ? addPicture : addSound, &QPushButton::click);
            connect(del, &QAction::triggered, this, [this, isPicture] { isPicture ? DeletePicture() : DeleteSound(); });
            connect(listView, &QListWidget::itemSelectionChanged, this,
                    [listView, del] { del->setEnabled(!listView->selectedItems().isEmpty()); });
        }
        connect(addPicture, &QPushButton::clicked, this, [this] {
            const QString path = QFileDialog::getOpenFileName(this, QString(), AppDir(),
                                                              QStringLiteral("文件 (*.jpg,*.gif) (*.jpg *.gif)"));
            if (!path.isEmpty())
                AddPicture(path);
        });
        connect(addSound, &QPushButton::clicked, this, [this] {
            const QString path = QFileDialog::getOpenFileName(this, QString(), AppDir(),
                                                              QStringLiteral("文件 (*.mid,*.amr) (*.mid *.amr)"));
            if (!path.isEmpty())
                AddSound(path);
        });
        QPlainTextEdit *memo = f.Text;
        connect(memo, &QPlainTextEdit::textChanged, this, [this, memo] {
            const QString text = memo->toPlainText();
            // Text over 300 counted characters is cut back to 300. setPlainText fires textChanged
            // again, and that nested call mirrors the shortened text into Memo5, which is why this
            // call can simply return.
            if (SmsCharCount(text) > 300) {
                memo->setPlainText(TruncateChars(text, 300));
                memo->moveCursor(QTextCursor::End);
                MsgBox::Show(QStringLiteral("最多只能输入300字"), Tip, MsgBox::Ok, MsgBox::Information, this);
                return;
            }
            // Only the current frame's text is mirrored into the preview Memo5.
            if (CurrentFrame().Text == memo)
                Memo5->setPlainText(text);
        });
        PageControl1->addTab(f.Page, QString());
        // Only the first frame starts visible; the other four stay hidden until Button5 shows
        // them.
        PageControl1->setTabVisible(i, i == 0);
    }
    NumberFrames();

    WebBrowser1 = new QLabel(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->setFixedSize(176, 144);
    WebBrowser1->setAlignment(Qt::AlignCenter);
    WebBrowser1->setFrameShape(QFrame::Box);
    Memo5 = new QPlainTextEdit(this);
    Memo5->setObjectName(QStringLiteral("Memo5"));
    Memo5->setReadOnly(true);
    Memo5->setFixedWidth(176);

    QHBoxLayout *bottom = buildSendRow({});

    auto *subject = new QHBoxLayout;
    subject->addWidget(new QLabel(QStringLiteral("主题："), this));
    subject->addWidget(Edit1, 1);
    subject->addWidget(Button5);
    subject->addWidget(Button7);
    auto *message = new QVBoxLayout;
    message->addWidget(Label26);
    message->addLayout(subject);
    message->addWidget(Label25);
    message->addWidget(PageControl1, 1);
    auto *preview = new QVBoxLayout;
    preview->addWidget(WebBrowser1);
    preview->addWidget(Memo5, 1);
    auto *middle = new QHBoxLayout;
    middle->addWidget(list, 1);
    middle->addLayout(message, 2);
    middle->addLayout(preview);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(middle, 1);
    layout->addLayout(bottom);
    resize(900, 560);

    // The subject is capped at 8 counted characters. setText re-enters this handler, which then
    // finds the text within the limit.
    connect(Edit1, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (SmsCharCount(text) > 8)
            Edit1->setText(TruncateChars(text, 8));
    });
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
    FocusOnShow = Edit1;
    RefreshRecipients();
}

TSendSMS2Form::~TSendSMS2Form() = default;

void TSendSMS2Form::ShowRecipientCount()
{
    // The charge shown is MediaCost for n MMS recipients, next to the per-message rate
    // MmsUnitsPerRecipient.
    const int n = RecipientRows();
    Label6->setText(QStringLiteral("手机号码列表 共") + QString::number(n) + QStringLiteral("条记录"));
    Label26->setText(QStringLiteral("每条彩信按%1条短信扣费    本次按").arg(MmsUnitsPerRecipient) +
                     QString::number(MediaCost(TMediaKind::Mms, n)) + QStringLiteral("条扣费"));
}

void TSendSMS2Form::KeepMobileNumbers()
{
    // Keeps only phones that are 11 characters long, start with 13, 15 or 18, and contain no
    // non-digit (the glob matches any character outside 0-9). Example: 15012345678 stays, while
    // 1501234567a and 12345678901 are deleted.
    ExecSqlStatement(QStringLiteral("delete from tempMobileAll where not (length(phone)=11 and substr(phone,1,2) in "
                                    "('13','15','18') and phone not glob '*[^0-9]*')"));
    RefreshRecipients();
}

// Typed-in and chosen numbers both pass through the mobile filter.
void TSendSMS2Form::KeepTakenNumbers(bool)
{
    KeepMobileNumbers();
}

// Visible tabs are numbered from 1 in position order, skipping hidden ones; hidden tabs keep their
// old text.
void TSendSMS2Form::NumberFrames()
{
    int k = 0;
    for (int p = 0; p < PageControl1->count(); ++p)
        if (PageControl1->isTabVisible(p))
            PageControl1->setTabText(p, QStringLiteral("第") + QString::number(++k) + QStringLiteral("桢"));
}

// Returns the frame record that owns the page at a tab position. A position out of range (a null
// page) or no match falls back to frame 0.
TSendSMS2Form::Frame &TSendSMS2Form::FrameAt(int position)
{
    QWidget *page = PageControl1->widget(position);
    for (Frame &f : Frames)
        if (f.Page == page)
            return f;
    return Frames[0];
}

TSendSMS2Form::Frame &TSendSMS2Form::CurrentFrame()
{
    // qMax turns the -1 index of a tab widget with no current page into position 0.
    return FrameAt(qMax(0, PageControl1->currentIndex()));
}

int TSendSMS2Form::VisibleFrames() const
{
    int n = 0;
    for (int p = 0; p < PageControl1->count(); ++p)
        n += PageControl1->isTabVisible(p) ? 1 : 0;
    return n;
}

bool TSendSMS2Form::addFile(bool picture, const QString &path)
{
    // The type is judged only by the last four characters, ignoring case, so "a.JPG" passes and
    // "a.jpeg" does not.
    const QString tail = path.right(4);
    const bool typeOk = picture ? (tail.toLower() == QLatin1String(".jpg") || tail.toLower() == QLatin1String(".gif"))
                                : (tail.toLower() == QLatin1String(".mid") || tail.toLower() == QLatin1String(".amr"));
    if (!typeOk) {
        MsgBox::Show(picture ? QStringLiteral("请选择扩展名为jpg或gif的图片文件")
                             : QStringLiteral("请选择扩展名为mid或amr的语音文件"),
                     Tip, MsgBox::Ok, MsgBox::Information, this);
        return false;
    }
    QFile file(path);
    // Here the file is only opened to prove it readable and to check its size; its bytes are read
    // at send time.
    if (!file.open(QIODevice::ReadOnly)) {
        MsgBox::Show(QStringLiteral("附件打开失败"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return false;
    }
    if (file.size() > MmsLimit) {
        MsgBox::Show(QStringLiteral("附件的大小不能大于50K"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return false;
    }
    // Each list shows one entry: the list widget is cleared, but the path list only grows, so the
    // item stores the index of its path. Example: a second picture on the same frame stores index
    // 1, and index 0 stays in PicturePaths unreferenced.
    Frame &f = CurrentFrame();
    QListWidget *list = picture ? f.Pictures : f.Sounds;
    QStringList &paths = picture ? f.PicturePaths : f.SoundPaths;
    list->clear();
    paths << path;
    auto *item = new QListWidgetItem(QFileInfo(path).fileName(), list);
    item->setData(Qt::UserRole, int(paths.size() - 1));
    if (picture) {
        showPicture(f.Image, path);
        // A new picture also goes into the preview.
        showPicture(WebBrowser1, path);
    }
    return true;
}

bool TSendSMS2Form::AddPicture(const QString &path) { return addFile(true, path); }
bool TSendSMS2Form::AddSound(const QString &path) { return addFile(false, path); }

void TSendSMS2Form::DeletePicture()
{
    Frame &f = CurrentFrame();
    QListWidgetItem *item = f.Pictures->currentItem();
    // With no current item the first item is deleted; in an empty list item stays null, and
    // deleting null does nothing.
    if (!item && f.Pictures->count() > 0)
        item = f.Pictures->item(0);
    // Deleting the item removes it from the list. Its path stays in PicturePaths, but keptPath
    // follows only the item, so the picture leaves the message.
    delete item;
    f.Image->clear();
    PageControl1Change();
}

void TSendSMS2Form::DeleteSound()
{
    Frame &f = CurrentFrame();
    QListWidgetItem *item = f.Sounds->currentItem();
    if (!item && f.Sounds->count() > 0)
        item = f.Sounds->item(0);
    // The sound's path likewise stays in SoundPaths but is no longer referenced.
    delete item;
}

void TSendSMS2Form::Button5Click()
{
    // The first hidden tab becomes the new frame and the current one.
    for (int p = 0; p < PageControl1->count(); ++p) {
        if (!PageControl1->isTabVisible(p)) {
            PageControl1->setTabVisible(p, true);
            NumberFrames();
            PageControl1->setCurrentIndex(p);
            PageControl1Change();
            return;
        }
    }
    // All five frames are already visible, so after the notice the last position is made current.
    MsgBox::Show(QStringLiteral("最多添加5桢"), Tip, MsgBox::Ok, MsgBox::Information, this);
    PageControl1->setCurrentIndex(4);
    PageControl1Change();
}

void TSendSMS2Form::Button7Click()
{
    // The last visible frame cannot be removed.
    if (VisibleFrames() <= 1) {
        MsgBox::Show(QStringLiteral("不能删除第1桢"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return;
    }
    // The frame is emptied first, so a page that Button5 shows again later starts blank.
    Frame &f = CurrentFrame();
    f.Pictures->clear();
    f.Sounds->clear();
    f.PicturePaths.clear();
    f.SoundPaths.clear();
    f.Image->clear();
    f.Text->clear();
    f.Duration->clear();
    // To the last position, hidden; the page keeps its identity.
    const int from = PageControl1->indexOf(f.Page);
    PageControl1->removeTab(from);
    const int to = PageControl1->addTab(f.Page, QString());
    PageControl1->setTabVisible(to, false);
    NumberFrames();
    // The same position stays current, or the last visible frame if the removed frame was the last
    // one. Example: with positions 0 to 2 visible and 2 removed, from is 2 and VisibleFrames() is
    // now 2, so position 1 becomes current.
    PageControl1->setCurrentIndex(qMin(from, VisibleFrames() - 1));
    PageControl1Change();
}

// Rebuilds the preview from the current frame: its kept picture, found through the item's stored
// index, and its text.
void TSendSMS2Form::PageControl1Change()
{
    Memo5->clear();
    WebBrowser1->clear();
    Frame &f = CurrentFrame();
    if (f.Pictures->count() > 0) {
        const int index = f.Pictures->item(0)->data(Qt::UserRole).toInt();
        if (index >= 0 && index < f.PicturePaths.size())
            showPicture(WebBrowser1, f.PicturePaths.at(index));
    }
    Memo5->setPlainText(f.Text->toPlainText());
}

namespace {
// Returns the path that a list keeps: the one indexed by its first item, or empty for an empty
// list or an index out of range.
QString keptPath(const QListWidget *list, const QStringList &paths)
{
    if (list->count() == 0)
        return QString();
    const int index = list->item(0)->data(Qt::UserRole).toInt();
    return index >= 0 && index < paths.size() ? paths.at(index) : QString();
}
} // namespace

void TSendSMS2Form::fillRecordSender()
{
    // RecordSender is reset first, so nothing from an earlier window or message survives. Hidden
    // positions stay as the reset left them.
    ResetRecordSender();
    RecordSender.Kind = TSenderKind::MMS;
    RecordSender.Window = this;
    // The frames by position, as they are sent.
    for (int p = 0; p < 5; ++p) {
        TMmsFrame &out = RecordSender.Frames[size_t(p)];
        if (!PageControl1->isTabVisible(p))
            continue;
        const Frame &f = FrameAt(p);
        out.Visible = true;
        out.Picture = keptPath(f.Pictures, f.PicturePaths);
        out.Sound = keptPath(f.Sounds, f.SoundPaths);
        out.Text = f.Text->toPlainText();
        out.Seconds = f.Duration->text();
    }
}

// Restores frames by position from a record, and position 0 is always shown. The path lists are
// appended to, not cleared, so each item stores the index of the path just added.
void TSendSMS2Form::LoadFrames(const std::array<TMmsFrame, 5> &frames)
{
    for (int p = 0; p < 5; ++p) {
        const TMmsFrame &in = frames[size_t(p)];
        PageControl1->setTabVisible(p, p == 0 || in.Visible);
        Frame &f = FrameAt(p);
        PageControl1->setCurrentIndex(p);
        f.Pictures->clear();
        f.Sounds->clear();
        if (!in.Picture.isEmpty()) {
            f.PicturePaths << in.Picture;
            auto *item = new QListWidgetItem(QFileInfo(in.Picture).fileName(), f.Pictures);
            item->setData(Qt::UserRole, int(f.PicturePaths.size() - 1));
            showPicture(f.Image, in.Picture);
        }
        if (!in.Sound.isEmpty()) {
            f.SoundPaths << in.Sound;
            auto *item = new QListWidgetItem(QFileInfo(in.Sound).fileName(), f.Sounds);
            item->setData(Qt::UserRole, int(f.SoundPaths.size() - 1));
        }
        f.Text->setPlainText(in.Text);
        f.Duration->setText(in.Seconds);
    }
    // Once every frame is loaded, the tabs are renumbered and the first frame is previewed.
    NumberFrames();
    PageControl1->setCurrentIndex(0);
    PageControl1Change();
}

void TSendSMS2Form::SendNow(const QString &time)
{
    // Nothing further runs when RequireServer2 returns false.
    if (!RequireServer2())
        return;
    if (RecipientRows() == 0) {
        MsgBox::Show(QStringLiteral("请输入手机号"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return;
    }
    const QString subject = Edit1->text();
    if (subject.trimmed().isEmpty()) {
        MsgBox::Show(QStringLiteral("主题不能为空"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return;
    }

    // The uploads, frame by frame in position order; each file read once.
    QList<TMediaUpload> uploads;
    QStringList seconds;
    qint64 total = 0;
    int frames = 0;
    // Each of the five positions adds one entry to seconds, "0" for a hidden frame or an empty
    // play time, so the job always carries five play times.
    for (int p = 0; p < 5; ++p) {
        if (!PageControl1->isTabVisible(p)) {
            seconds << QStringLiteral("0");
            continue;
        }
        const Frame &f = FrameAt(p);
        const QString n = QString::number(p + 1);
        for (bool picture : {true, false}) {
            const QString path = picture ? keptPath(f.Pictures, f.PicturePaths) : keptPath(f.Sounds, f.SoundPaths);
            // A list with no item sends nothing of that type; a list with an item must point at a
            // file that exists.
            if ((picture ? f.Pictures : f.Sounds)->count() == 0)
                continue;
            if (path.isEmpty() || !QFileInfo::exists(path)) {
                MsgBox::Show(QStringLiteral("文件") + path + QStringLiteral("不存在"), Tip, MsgBox::Ok,
                             MsgBox::Information, this);
                return;
            }
            TMediaUpload upload;
            QString error;
            // ReadUploadFile rejects a file over the limit with the given text; the bytes it reads
            // are what the upload carries.
            if (!ReadUploadFile(path, MmsLimit, QStringLiteral("附件的大小不能大于50K"), &upload.Data, &error)) {
                MsgBox::Show(error, Tip, MsgBox::Ok, MsgBox::Information, this);
                return;
            }
            // The size counts toward the total even when the file is empty, but an empty file adds
            // no upload.
            total += upload.Data.size();
            if (upload.Data.isEmpty())
                continue;
            upload.Word = QStringLiteral("SENDMMS2");
            // The wire name encodes position and slot: the frame's text goes as n1.txt, its
            // picture as n2 and its sound as n3, each with the last three characters of the path.
            // Example: a GIF picture on frame 2 goes as "22.gif".
            upload.WireName = n + (picture ? QStringLiteral("2.") : QStringLiteral("3.")) + path.right(3).toLower();
            uploads << upload;
        }
        const QString text = f.Text->toPlainText();
        // The uploaded text gets CRLF line ends and a final CRLF, while the total adds the GBK
        // size of the text as typed.
        const QByteArray textBytes = ToGbk(text.split(QLatin1Char('\n')).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
        total += ToGbk(text).size();
        // Empty text adds no upload, but the frame still counts and still gives its play time.
        if (!text.isEmpty())
            uploads << TMediaUpload{QStringLiteral("SENDMMS2"), n + QStringLiteral("1.txt"), textBytes};
        seconds << (f.Duration->text().trimmed().isEmpty() ? QStringLiteral("0") : f.Duration->text().trimmed());
        ++frames;
    }
    const int subjectBytes = int(ToGbk(subject).size());
    total += subjectBytes;
    // The limit covers the subject, the texts and the files together. Example: a 40000-byte
    // picture plus a 12000-byte sound already exceeds 51200, whatever the subject.
    if (total > MmsLimit) {
        MsgBox::Show(QStringLiteral("所有内容不能超过50K"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return;
    }

    TMediaSendJob job;
    job.Kind = TMediaKind::Mms;
    // A timed send passes ScheduleArgs minus its first six characters, the length of "#args#"; a
    // send-now passes an empty schedule.
    const QString schedule = time.isEmpty() ? QString() : ScheduleArgs.mid(QStringLiteral("#args#").size());
    // The announce carries the subject, the count of visible frames, the total bytes, the
    // schedule, and then the five play times.
    job.AnnounceFields = QStringList{subject, QString::number(frames), QString::number(total), schedule} + seconds;
    job.Uploads = uploads;
    // The progress bar starts at the subject's byte count, out of the total.
    job.BarStart = subjectBytes;
    job.BarTotal = int(total);
    job.UploadLabel = QStringLiteral("彩信发送进度");
    job.ContentText = subject;
    // Only the subject is cleared, and only on Submitted; the frames stay filled.
    if (RunSend(job).Outcome == TMediaOutcome::Submitted)
        Edit1->clear();
}

// Each of the five frames, hidden or not, adds four texts (its text, picture paths, sound paths
// and play time), giving 21 entries in all.
QStringList TSendSMS2Form::TypedTexts() const
{
    QStringList texts{Edit1->text()};
    for (const Frame &f : Frames)
        texts << f.Text->toPlainText() << f.PicturePaths.join(QLatin1Char('\n')) << f.SoundPaths.join(QLatin1Char('\n'))
              << f.Duration->text();
    return texts;
}

// A timed send checks only the list here; the subject and size checks run in SendNow when the time
// comes.
bool TSendSMS2Form::TimedSendReady()
{
    if (RecipientRows() == 0) {
        MsgBox::Show(QStringLiteral("请输入手机号码"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return false;
    }
    return true;
}

bool TSendSMS2Form::ButtonSaveClick()
{
    if (RecipientRows() == 0) {
        MsgBox::Show(QStringLiteral("请输入手机号"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return false;
    }
    if (Edit1->text().trimmed().isEmpty()) {
        Edit1->setFocus();
        MsgBox::Show(QStringLiteral("主题不能为空"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return false;
    }
    // The draft stores the subject as its content with the fixed priority text. The frames reach
    // the record through fillRecordSender inside SaveDraft.
    return SaveDraft(Edit1->text(), QStringLiteral("普通级"));
}
