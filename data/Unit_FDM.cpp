#include "data/Unit_FDM.h"
#include "kit/db/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

TFDM* FDM = nullptr;

namespace {
QString& serverOverride()
{
    static QString server;
    return server;
}

QString& folderOverride()
{
    static QString folder;
    return folder;
}
} // namespace

QString Application_Folder()
{
    QString f = folderOverride().isEmpty() ? QCoreApplication::applicationDirPath() : folderOverride();
    if (!f.endsWith(u'/')) f += u'/';
    return f;
}

void Set_Application_Folder(const QString& folder) { folderOverride() = folder; }

void Set_Catalogue_Server(const QString& connection) { serverOverride() = connection.trimmed(); }

QString Catalogue_Server()
{
    if (!serverOverride().isEmpty()) return serverOverride();
    const QString path = Application_Folder() + QStringLiteral("DATA/BD.server");
    QFile f(path);
    if (!f.exists()) return QString();
    if (!f.open(QIODevice::ReadOnly))
        throw db::Error(QStringLiteral("Не удаётся прочитать файл \"%1\": %2").arg(path, f.errorString()));
    // Lines starting with '#' are notes for whoever set the file up.
    QStringList parts;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QString l = QString::fromUtf8(line).trimmed();
        if (!l.isEmpty() && !l.startsWith(u'#')) parts << l;
    }
    if (parts.isEmpty())
        throw db::Error(QStringLiteral("Файл \"%1\" пуст: в нём должна быть строка подключения к серверу.").arg(path));
    return parts.join(u' ');
}

QString Catalogue_Connection_String()
{
    const QString server = Catalogue_Server();
    if (!server.isEmpty()) return QStringLiteral("Provider=PostgreSQL;Data Source=") + server;
    return QStringLiteral("Provider=SQLite;Data Source=") + Application_Folder()
           + QStringLiteral("DATA/BD.bin;Mode=ReadWrite;Persist Security Info=False");
}

QStringList Catalogue_All_Rows_Sql() { return {QStringLiteral("SELECT * FROM BD ORDER BY Naimenovanie")}; }

TFDM::TFDM(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("FDM"));
    using K = db::Field::Kind;

    ADOConnection1 = new db::Connection(this);
    ADOConnection1->setObjectName(QStringLiteral("ADOConnection1"));

    ADOQuery1 = new db::Query(this);
    ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
    ADOQuery1->setConnection(ADOConnection1);
    ADOQuery1->setSql(Catalogue_All_Rows_Sql());
    ADOQuery1id = &ADOQuery1->addField(QStringLiteral("ADOQuery1id"), QStringLiteral("id"), K::AutoInc)
                       .setDisplayWidth(5).setVisible(false);
    ADOQuery1Naimenovanie = &ADOQuery1->addField(QStringLiteral("ADOQuery1Naimenovanie"), QStringLiteral("Naimenovanie"), K::WideString)
                                 .setDisplayLabel(QStringLiteral("Наименование")).setDisplayWidth(35);
    ADOQuery1tip = &ADOQuery1->addField(QStringLiteral("ADOQuery1tip"), QStringLiteral("tip"), K::WideString)
                        .setDisplayLabel(QStringLiteral("Тип")).setDisplayWidth(39);
    ADOQuery1kolvo = &ADOQuery1->addField(QStringLiteral("ADOQuery1kolvo"), QStringLiteral("kolvo"), K::Integer)
                          .setDisplayLabel(QStringLiteral("Количество")).setDisplayWidth(11);
    ADOQuery1zena = &ADOQuery1->addField(QStringLiteral("ADOQuery1zena"), QStringLiteral("zena"), K::BCD)
                         .setDisplayLabel(QStringLiteral("Цена (шт)")).setDisplayWidth(11);
    ADOQuery1mesto = &ADOQuery1->addField(QStringLiteral("ADOQuery1mesto"), QStringLiteral("mesto"), K::WideString)
                          .setDisplayLabel(QStringLiteral("Место")).setDisplayWidth(30);
    ADOQuery1other = &ADOQuery1->addField(QStringLiteral("ADOQuery1other"), QStringLiteral("other"), K::WideMemo)
                          .setDisplayWidth(50).setVisible(false);

    ADOQuery_Tip = new db::Query(this);
    ADOQuery_Tip->setObjectName(QStringLiteral("ADOQuery_Tip"));
    ADOQuery_Tip->setConnection(ADOConnection1);
    ADOQuery_Tip->setSql({QStringLiteral("SELECT * FROM Tip ORDER BY Tip")});
    ADOQuery_Tipid = &ADOQuery_Tip->addField(QStringLiteral("ADOQuery_Tipid"), QStringLiteral("id"), K::AutoInc).setVisible(false);
    ADOQuery_TipTip = &ADOQuery_Tip->addField(QStringLiteral("ADOQuery_TipTip"), QStringLiteral("Tip"), K::WideString)
                           .setDisplayLabel(QStringLiteral("ТИП")).setDisplayWidth(67);

    ADOQuery_Mesto = new db::Query(this);
    ADOQuery_Mesto->setObjectName(QStringLiteral("ADOQuery_Mesto"));
    ADOQuery_Mesto->setConnection(ADOConnection1);
    ADOQuery_Mesto->setSql({QStringLiteral("SELECT * FROM Mesto ORDER BY Mesto")});
    ADOQuery_MestoId = &ADOQuery_Mesto->addField(QStringLiteral("ADOQuery_MestoId"), QStringLiteral("Id"), K::AutoInc).setVisible(false);
    ADOQuery_Mestomesto = &ADOQuery_Mesto->addField(QStringLiteral("ADOQuery_Mestomesto"), QStringLiteral("mesto"), K::WideString)
                               .setDisplayLabel(QStringLiteral("МЕСТО ХРАНЕНИЯ")).setDisplayWidth(67);

    DataSource1 = new db::DataSource(ADOQuery1, this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));
    DataSource_Tip = new db::DataSource(ADOQuery_Tip, this);
    DataSource_Tip->setObjectName(QStringLiteral("DataSource_Tip"));
    DataSource_Mesto = new db::DataSource(ADOQuery_Mesto, this);
    DataSource_Mesto->setObjectName(QStringLiteral("DataSource_Mesto"));
}

TFDM::~TFDM()
{
    // Pending rows are discarded, never stored, when the program ends.
    ADOQuery1->close();
    ADOQuery_Tip->close();
    ADOQuery_Mesto->close();
    ADOConnection1->close();
    if (FDM == this) FDM = nullptr;
}
