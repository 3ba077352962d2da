-- The suite's database pravik.db: every table the programs read or write,
-- and the rows a new database starts with.
-- Types: INTEGER for counts, codes and yes/no marks (0 = no, 1 = yes),
-- REAL for prices and coefficients, TEXT for texts and memos, DATETIME
-- for dates and times (stored as text 'yyyy-MM-dd hh:mm:ss', a date alone
-- as 'yyyy-MM-dd', a time alone as 'hh:mm:ss').
-- Every statement may run again on an existing database without harm.
-- Each CREATE INDEX stays on one line: a database made before an index gains
-- it at opening, where ensureSchemaAdditions (core/data/datamodule.cpp) reads
-- this file line by line.
-- Scratch tables that the programs make and drop at run time are not made
-- here: GrpConRelationTemp, tempPhone, tempPhone2, the monthly recipient
-- tables tSMSListsChild<year><month> and the backup tables tSMSListsbak,
-- tSMSListsChildbak and tSMScxListsbak (made on the first deletion).
-- The 28 extra user fields of TableContacts (txtUserDef11-20, numUserDef4-8,
-- dateUserDef4-11, boolUserDef4-8) are added by the program itself when the
-- user asks for them, and so are not made here either.

-- settings and operators

-- one row per setting: name is the key, memo its group (SysSet, SkinSet,
-- UpdateSet, PassSet, network, proxy, ...) and value its text.
-- Rows with an empty memo list the cities (value) of a province (name).
CREATE TABLE IF NOT EXISTS tParamSet (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT COLLATE NOCASE,
  value TEXT,
  memo TEXT COLLATE NOCASE
);
CREATE INDEX IF NOT EXISTS ix_tParamSet_name ON tParamSet (name);

-- the gateway account: serial, password and the company signature
CREATE TABLE IF NOT EXISTS Account (
  RegSerial TEXT,
  passwd TEXT,
  sSign TEXT
);

-- the provider's notice text kept for the notice page (type '1')
CREATE TABLE IF NOT EXISTS tPlacard (
  type TEXT,
  cont TEXT
);

-- messages and records

-- one row per sent batch, received message, draft, charge-on-behalf
-- message or phone call
-- SMSType: 0 draft, 1 sent, 2 received, 3 charge-on-behalf message
-- Class: empty for SMS, 1 survey, 2 fax, 3 e-mail, 4 voice, 5 MMS, 6 call
CREATE TABLE IF NOT EXISTS tSMSLists (
  SMSId INTEGER PRIMARY KEY AUTOINCREMENT,
  ServiceNo TEXT,
  ServiecNoExt TEXT,
  MobileListcount INTEGER,
  MobilePhone TEXT,
  ContactName TEXT,
  SMSContent TEXT,
  Sendtime DATETIME,
  SMSType INTEGER,
  FixedTime DATETIME,
  Read INTEGER DEFAULT 0,
  ShowColor TEXT,
  Alterable TEXT,
  Priority TEXT,
  Save INTEGER DEFAULT 0,
  ISsuccess INTEGER DEFAULT 0,
  PrepareField1 TEXT,
  PrepareField2 TEXT,
  PrepareField3 TEXT,
  SMSCount INTEGER,
  SMSErrCount INTEGER,
  EffectTime INTEGER,
  Class INTEGER,
  sheng TEXT,
  shi TEXT,
  MailContent TEXT,
  Price REAL,
  Type INTEGER
);
CREATE INDEX IF NOT EXISTS ix_tSMSLists_SMSType ON tSMSLists (SMSType);

-- one row per recipient (or sender) of a tSMSLists row.
-- errorCode empty or null = delivered, any other text = not sent.
-- Reply holds a survey answer.
CREATE TABLE IF NOT EXISTS tSMSListsChild (
  smsPhoneId INTEGER PRIMARY KEY AUTOINCREMENT,
  smsId INTEGER,
  contactId INTEGER,
  contactName TEXT,
  phone TEXT,
  repotType TEXT,
  errorCode TEXT,
  preparefield1 TEXT,
  preparefield2 TEXT,
  preparefield3 TEXT,
  dSendTime DATETIME,
  Company TEXT,
  Reply TEXT
);
CREATE INDEX IF NOT EXISTS ix_tSMSListsChild_smsId ON tSMSListsChild (smsId);
-- the failed rows of each record alone (the sent records' marks look them up)
CREATE INDEX IF NOT EXISTS ix_tSMSListsChild_failed ON tSMSListsChild (smsId) WHERE errorCode <> '';

-- the frames of an MMS record: fcount frames, each with its display
-- seconds, picture file, sound file and text
CREATE TABLE IF NOT EXISTS tSMScxLists (
  SMSId INTEGER,
  fcount INTEGER,
  t1 INTEGER,
  t2 INTEGER,
  t3 INTEGER,
  t4 INTEGER,
  t5 INTEGER,
  pic1 TEXT,
  pic2 TEXT,
  pic3 TEXT,
  pic4 TEXT,
  pic5 TEXT,
  mid1 TEXT,
  mid2 TEXT,
  mid3 TEXT,
  mid4 TEXT,
  mid5 TEXT,
  txt1 TEXT,
  txt2 TEXT,
  txt3 TEXT,
  txt4 TEXT,
  txt5 TEXT
);
CREATE INDEX IF NOT EXISTS ix_tSMScxLists_SMSId ON tSMScxLists (SMSId);

-- the send journal (SendJournal.txt) whose records are stored: its key and
-- the id of its first record, written with the records, so that a journal
-- left behind by a program killed right after is not stored again (the
-- journal of an SMS send: one row per part, its key "#" and the part). Only
-- the latest journal's rows are kept. A database of an earlier program gets
-- the table when its first journal is stored.
CREATE TABLE IF NOT EXISTS tStoredJournal (
  JournalKey TEXT PRIMARY KEY,
  SMSId INTEGER
);

-- the recipients of the send being prepared, one row per number (or mail
-- address, or fax number). iType 1 marks a number that starts with 0.
CREATE TABLE IF NOT EXISTS tempMobileAll (
  phone TEXT,
  contactname TEXT,
  contactid INTEGER,
  iType INTEGER DEFAULT 0
);
CREATE INDEX IF NOT EXISTS ix_tempMobileAll_phone ON tempMobileAll (phone);

-- same layout as tempMobileAll, kept but unused
CREATE TABLE IF NOT EXISTS tempMobileAll_bak (
  phone TEXT,
  contactname TEXT,
  contactid INTEGER,
  iType INTEGER DEFAULT 0
);

-- typed-in numbers on their way into tempMobileAll, emptied at each use
CREATE TABLE IF NOT EXISTS tempMobile (
  phone TEXT,
  contactName TEXT,
  contactId INTEGER
);

-- the price rules of the charge-on-behalf service, as the gateway hands
-- them out. Type 0 per message, 1 monthly. LimitPirce empty = no limit.
CREATE TABLE IF NOT EXISTS feeset (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  NetType TEXT,
  ReplyNum TEXT,
  Command TEXT,
  Type INTEGER,
  price REAL,
  LimitPirce REAL
);

-- interactive reply rules: the conditions, several rows per rule name
-- (name empty = the unsaved working set)
CREATE TABLE IF NOT EXISTS SelectTerm (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  fields TEXT,
  term TEXT,
  ConnectSign TEXT,
  displayfields TEXT,
  sign TEXT,
  text TEXT,
  term1 TEXT,
  name TEXT,
  term2 TEXT
);
CREATE INDEX IF NOT EXISTS ix_SelectTerm_name ON SelectTerm (name);

-- interactive reply rules: the reply template of each saved rule
CREATE TABLE IF NOT EXISTS SelectSaveText (
  name TEXT,
  text TEXT
);

-- saved condition sets of the advanced query, kept but unused
CREATE TABLE IF NOT EXISTS sendSelectTerm (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT,
  ConnectSign TEXT,
  fields TEXT,
  term TEXT,
  text TEXT
);

-- the older sender's sent texts, their recipients and received texts
CREATE TABLE IF NOT EXISTS SMSend (
  SMID INTEGER PRIMARY KEY AUTOINCREMENT,
  SMContent TEXT
);

CREATE TABLE IF NOT EXISTS SMReceivers (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  Mobile TEXT,
  Name TEXT,
  SMID INTEGER
);

CREATE TABLE IF NOT EXISTS SMRecv (
  Mobile TEXT,
  Name TEXT,
  Content TEXT
);

-- contacts

-- one row per contact. selected is the contact list's mark, iSselect the
-- recipient chooser's. bReadonly1-5 are set once a yearly reminder was
-- made from Birthday, SpecialDate, dateUserDef1, dateUserDef2 and
-- dateUserDef3. ispool marks rows just imported and not yet grouped.
CREATE TABLE IF NOT EXISTS TableContacts (
  ContactID INTEGER PRIMARY KEY AUTOINCREMENT,
  ContactName TEXT,
  CoName TEXT,
  ContactMobil1 TEXT,
  ContactMobil2 TEXT,
  HeadShip TEXT,
  Sex TEXT,
  Birthday DATETIME,
  SpecialDate DATETIME,
  CoFax TEXT,
  CoAddr TEXT,
  CoTel TEXT,
  HomeAddr TEXT,
  Email TEXT,
  CoDept TEXT,
  Remark TEXT,
  HoTel TEXT,
  province TEXT,
  city TEXT,
  trade TEXT,
  txtUserDef1 TEXT,
  txtUserDef2 TEXT,
  txtUserDef3 TEXT,
  txtUserDef4 TEXT,
  txtUserDef5 TEXT,
  txtUserDef6 TEXT,
  txtUserDef7 TEXT,
  txtUserDef8 TEXT,
  txtUserDef9 TEXT,
  txtUserDef10 TEXT,
  numUserDef1 REAL,
  numUserDef2 REAL,
  numUserDef3 REAL,
  dateUserDef1 DATETIME,
  dateUserDef2 DATETIME,
  dateUserDef3 DATETIME,
  boolUserDef1 INTEGER DEFAULT 0,
  boolUserDef2 INTEGER DEFAULT 0,
  boolUserDef3 INTEGER DEFAULT 0,
  PYBM TEXT,
  selected INTEGER DEFAULT 0,
  iSselect INTEGER DEFAULT 0,
  irow INTEGER,
  bReadonly1 INTEGER DEFAULT 0,
  bReadonly2 INTEGER DEFAULT 0,
  bReadonly3 INTEGER DEFAULT 0,
  bReadonly4 INTEGER DEFAULT 0,
  bReadonly5 INTEGER DEFAULT 0,
  ispool INTEGER DEFAULT 0
);
CREATE INDEX IF NOT EXISTS ix_TableContacts_ContactMobil1 ON TableContacts (ContactMobil1);
-- the marks are few among many contacts: clearing and counting them reads
-- only the marked rows; the grids page by name and by number in index order
CREATE INDEX IF NOT EXISTS ix_TableContacts_selected ON TableContacts (ContactID) WHERE selected<>0;
CREATE INDEX IF NOT EXISTS ix_TableContacts_iSselect ON TableContacts (ContactID) WHERE iSselect<>0;
CREATE INDEX IF NOT EXISTS ix_TableContacts_ContactName ON TableContacts (ContactName);
CREATE INDEX IF NOT EXISTS ix_TableContacts_irow ON TableContacts (irow);

-- the contact group tree. The root 8 ("联系人", all contacts) has no row,
-- groups right below it have ParentGroupID 8, groups below the SMS branch
-- of the navigation tree 25
CREATE TABLE IF NOT EXISTS TableContactsGroup (
  GroupID INTEGER PRIMARY KEY AUTOINCREMENT,
  GroupName TEXT,
  ParentGroupID INTEGER
);
CREATE INDEX IF NOT EXISTS ix_TableContactsGroup_ParentGroupID ON TableContactsGroup (ParentGroupID);

-- group membership, one row per contact and group. A group's members are
-- read in ContactID order from the index, a page at a time; a contact's
-- memberships go when the contact goes.
CREATE TABLE IF NOT EXISTS GrpConRelation (
  GroupID INTEGER,
  ContactID INTEGER
);
CREATE INDEX IF NOT EXISTS ix_GrpConRelation_GroupID_ContactID ON GrpConRelation (GroupID, ContactID);
CREATE INDEX IF NOT EXISTS ix_GrpConRelation_ContactID ON GrpConRelation (ContactID);
-- The deletes of contacts leave their memberships to this trigger. A database
-- made before it gains it at opening: ensureSchemaAdditions
-- (core/data/datamodule.cpp) reads the trigger as one line, so it stays on one.
CREATE TRIGGER IF NOT EXISTS tr_TableContacts_memberships AFTER DELETE ON TableContacts BEGIN DELETE FROM GrpConRelation WHERE ContactID=old.ContactID; END;

-- the catalogue of user fields, one row per spare contact column
CREATE TABLE IF NOT EXISTS DefineField (
  fieldid INTEGER,
  isactive INTEGER DEFAULT 0,
  TableFieldName TEXT COLLATE NOCASE,
  DataType TEXT,
  ShowName TEXT,
  ReMark TEXT
);

-- the grid views of the contact list
CREATE TABLE IF NOT EXISTS tGridViewSet (
  gridviewid INTEGER PRIMARY KEY,
  GridCode TEXT,
  GridViewName TEXT
);

-- the columns of each grid view, in colPosition order. View 66 lists every
-- contact column with the caption used throughout the programs
CREATE TABLE IF NOT EXISTS tGridViewSetFields (
  GridViewid INTEGER,
  columnName TEXT COLLATE NOCASE,
  displayName TEXT,
  colPosition INTEGER,
  visible INTEGER DEFAULT 0
);
CREATE INDEX IF NOT EXISTS ix_tGridViewSetFields_GridViewid ON tGridViewSetFields (GridViewid);

-- scratch table for numbering the contacts (irow counts in insert order)
CREATE TABLE IF NOT EXISTS temptable (
  id INTEGER,
  irow INTEGER PRIMARY KEY AUTOINCREMENT
);

-- phrases and templates

-- phrase groups: SMTEMPPARID 2 under the common phrases, 3 under the
-- user's groups, 0 a top category of the older template window, else the
-- parent group's SMTEMPID
CREATE TABLE IF NOT EXISTS SMTemplateGrp (
  SMTEMPID INTEGER PRIMARY KEY AUTOINCREMENT,
  SMTEMPPARID INTEGER,
  SMTEMPNAME TEXT
);
CREATE INDEX IF NOT EXISTS ix_SMTemplateGrp_SMTEMPPARID ON SMTemplateGrp (SMTEMPPARID);

-- phrases, one row per text
CREATE TABLE IF NOT EXISTS SMTemplateCont (
  SMTMPID INTEGER PRIMARY KEY AUTOINCREMENT,
  SMTMPGRPID INTEGER,
  SMTMPCONT TEXT,
  CREATETIME DATETIME
);
CREATE INDEX IF NOT EXISTS ix_SMTemplateCont_SMTMPGRPID ON SMTemplateCont (SMTMPGRPID);

-- tasks

-- one row per task. Cycle 0 once, 1 yearly, 2 monthly, 3 weekly, 4 daily.
-- TaskType 1 send SMS, 3 timed SMS, 0 work reminder. Today is the date of
-- a one-off task and the empty date for a cycle.
CREATE TABLE IF NOT EXISTS tTask (
  SchedulerID INTEGER PRIMARY KEY AUTOINCREMENT,
  Subject TEXT,
  TaskContent TEXT,
  Cycle INTEGER,
  Count INTEGER,
  cToday TEXT,
  ExecuteStart DATETIME,
  ExecuteEnd DATETIME,
  Today DATETIME,
  Time DATETIME,
  TaskType INTEGER,
  DesktopInfo INTEGER DEFAULT 0,
  DesktopInfoTime INTEGER,
  DesktopInfoAlready INTEGER DEFAULT 0,
  SmsInfo INTEGER DEFAULT 0,
  SMSInfoTime INTEGER,
  SmsInfoMobile TEXT,
  SMSContent TEXT,
  Receivertype INTEGER DEFAULT 0,
  RecCondDesc TEXT,
  RecCondSQL TEXT,
  Finnish INTEGER DEFAULT 0,
  PromptDate DATETIME,
  PromptTime DATETIME,
  CreateTime DATETIME
);

-- one row per occurrence date of a task. bMess is 1 once it is done, 2
-- while (or after) the program sent a due timed SMS whose outcome it has not
-- recorded, so that such an occurrence is never sent twice.
CREATE TABLE IF NOT EXISTS tTaskChild (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  SchedulerID INTEGER,
  dSendDate DATETIME,
  bDestop INTEGER DEFAULT 0,
  bSMS INTEGER DEFAULT 0,
  bMess INTEGER DEFAULT 0
);
CREATE INDEX IF NOT EXISTS ix_tTaskChild_SchedulerID ON tTaskChild (SchedulerID);
CREATE INDEX IF NOT EXISTS ix_tTaskChild_dSendDate ON tTaskChild (dSendDate);

-- the recipients of a send-SMS or timed-SMS task
CREATE TABLE IF NOT EXISTS tTaskMobile (
  SchedulerID INTEGER,
  cMobile TEXT,
  contactId INTEGER,
  contactName TEXT,
  bSuccess INTEGER DEFAULT 0
);
CREATE INDEX IF NOT EXISTS ix_tTaskMobile_SchedulerID ON tTaskMobile (SchedulerID);

-- greetings

-- festivals with their greeting: Type 0 by the Gregorian date, 1 by the
-- lunar date, 3 the user's own. IsUsed is the same in every row and
-- switches the on-screen festival reminder.
CREATE TABLE IF NOT EXISTS Festival (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  Month INTEGER,
  Day INTEGER,
  Festival TEXT,
  Content TEXT,
  IsUsed INTEGER DEFAULT 0,
  Type INTEGER
);

-- date greetings sent: one row per greeting kind (1 birthday, 2-4 user
-- dates, 5 special date), contact and occasion (the day greeted), written
-- before the greeting is handed to the send, so none goes out twice
CREATE TABLE IF NOT EXISTS GreetingSent (
  Kind INTEGER NOT NULL,
  ContactID INTEGER NOT NULL,
  Occasion TEXT NOT NULL,
  SentAt TEXT,
  PRIMARY KEY (Kind, ContactID, Occasion)
);

-- the birthday greeting text of the older greeting window (one row)
CREATE TABLE IF NOT EXISTS Birthday (
  Content TEXT
);

-- rows of a new database

-- Group and phrase-group ids share the navigation trees with fixed node
-- codes (8 the contact root, 2 to 7, 9, 21 to 25 and 27 the fixed views,
-- 0, 2 and 3 the phrase roots), so new ids start above 100.
INSERT INTO sqlite_sequence (name, seq)
  SELECT 'TableContactsGroup', 100
  WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'TableContactsGroup');
INSERT INTO sqlite_sequence (name, seq)
  SELECT 'SMTemplateGrp', 100
  WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'SMTemplateGrp');

-- the base user fields 1 to 19, not yet in use
WITH f (fieldid, TableFieldName, DataType, ShowName) AS (VALUES
  (1, 'txtUserDef1', '文本', '自定义文本1'),
  (2, 'txtUserDef2', '文本', '自定义文本2'),
  (3, 'txtUserDef3', '文本', '自定义文本3'),
  (4, 'numUserDef1', '数字', '自定义数字1'),
  (5, 'numUserDef2', '数字', '自定义数字2'),
  (6, 'numUserDef3', '数字', '自定义数字3'),
  (7, 'dateUserDef1', '日期', '自定义日期1'),
  (8, 'dateUserDef2', '日期', '自定义日期2'),
  (9, 'dateUserDef3', '日期', '自定义日期3'),
  (10, 'boolUserDef1', '是/否', '自定义是否1'),
  (11, 'boolUserDef2', '是/否', '自定义是否2'),
  (12, 'boolUserDef3', '是/否', '自定义是否3'),
  (13, 'txtUserDef4', '文本', '自定义文本4'),
  (14, 'txtUserDef5', '文本', '自定义文本5'),
  (15, 'txtUserDef6', '文本', '自定义文本6'),
  (16, 'txtUserDef7', '文本', '自定义文本7'),
  (17, 'txtUserDef8', '文本', '自定义文本8'),
  (18, 'txtUserDef9', '文本', '自定义文本9'),
  (19, 'txtUserDef10', '文本', '自定义文本10'))
INSERT INTO DefineField (fieldid, isactive, TableFieldName, DataType, ShowName, ReMark)
  SELECT f.fieldid, 0, f.TableFieldName, f.DataType, f.ShowName, ''
  FROM f
  WHERE NOT EXISTS (SELECT 1 FROM DefineField d WHERE d.fieldid = f.fieldid);

-- the general view 66 of the contact list, also the default view
INSERT INTO tGridViewSet (gridviewid, GridCode, GridViewName)
  SELECT 66, 'contactlistsform10', '常规视图'
  WHERE NOT EXISTS (SELECT 1 FROM tGridViewSet WHERE gridviewid = 66);

-- the columns of view 66 and their captions. The second mobile number is
-- listed but hidden, as the contact window hides it.
WITH c (columnName, displayName, colPosition, visible) AS (VALUES
  ('ContactName', '姓名', 1, 1),
  ('ContactMobil1', '手机或小灵通1', 2, 1),
  ('Sex', '性别', 3, 1),
  ('Birthday', '生日', 4, 1),
  ('SpecialDate', '特殊日期', 5, 1),
  ('HeadShip', '职务', 6, 1),
  ('CoFax', '公司传真', 7, 1),
  ('CoName', '公司名称', 8, 1),
  ('CoAddr', '公司地址', 9, 1),
  ('HomeAddr', '家庭住址', 10, 1),
  ('Email', '电子邮件', 11, 1),
  ('CoDept', '部门', 12, 1),
  ('CoTel', '公司电话', 13, 1),
  ('HoTel', '家庭电话', 14, 1),
  ('province', '公司所在省', 15, 1),
  ('city', '市', 16, 1),
  ('trade', '行业', 17, 1),
  ('Remark', '备注', 18, 1),
  ('ContactMobil2', '手机或小灵通2', 1, 0))
INSERT INTO tGridViewSetFields (GridViewid, columnName, displayName, colPosition, visible)
  SELECT 66, c.columnName, c.displayName, c.colPosition, c.visible
  FROM c
  WHERE NOT EXISTS (SELECT 1 FROM tGridViewSetFields g WHERE g.GridViewid = 66);

-- the contact list opens with view 66 (kept out of the empty-memo rows,
-- which list provinces and cities)
INSERT INTO tParamSet (name, value, memo)
  SELECT 'defaultview', '66', 'SysSet'
  WHERE NOT EXISTS (SELECT 1 FROM tParamSet WHERE name = 'defaultview');

-- the cities of each province, offered by the contact record window's city
-- list: one row per city, named by its province, in list order
WITH p (name, value, memo) AS (VALUES
      ('安徽', '合肥', ''),
      ('安徽', '芜湖', ''),
      ('安徽', '蚌埠', ''),
      ('安徽', '淮南', ''),
      ('安徽', '马鞍山', ''),
      ('安徽', '淮北', ''),
      ('安徽', '铜陵', ''),
      ('安徽', '安庆', ''),
      ('安徽', '黄山', ''),
      ('安徽', '滁州', ''),
      ('安徽', '阜阳', ''),
      ('安徽', '宿州', ''),
      ('安徽', '六安', ''),
      ('安徽', '亳州', ''),
      ('安徽', '池州', ''),
      ('安徽', '宣城', ''),
      ('北京', '北京', ''),
      ('福建', '福州', ''),
      ('福建', '厦门', ''),
      ('福建', '莆田', ''),
      ('福建', '三明', ''),
      ('福建', '泉州', ''),
      ('福建', '漳州', ''),
      ('福建', '南平', ''),
      ('福建', '龙岩', ''),
      ('福建', '宁德', ''),
      ('甘肃', '兰州', ''),
      ('甘肃', '嘉峪关', ''),
      ('甘肃', '金昌', ''),
      ('甘肃', '白银', ''),
      ('甘肃', '天水', ''),
      ('甘肃', '武威', ''),
      ('甘肃', '张掖', ''),
      ('甘肃', '平凉', ''),
      ('甘肃', '酒泉', ''),
      ('甘肃', '庆阳', ''),
      ('甘肃', '定西', ''),
      ('甘肃', '陇南', ''),
      ('甘肃', '临夏', ''),
      ('甘肃', '甘南', ''),
      ('广东', '广州', ''),
      ('广东', '韶关', ''),
      ('广东', '深圳', ''),
      ('广东', '珠海', ''),
      ('广东', '汕头', ''),
      ('广东', '佛山', ''),
      ('广东', '江门', ''),
      ('广东', '湛江', ''),
      ('广东', '茂名', ''),
      ('广东', '肇庆', ''),
      ('广东', '惠州', ''),
      ('广东', '梅州', ''),
      ('广东', '汕尾', ''),
      ('广东', '河源', ''),
      ('广东', '阳江', ''),
      ('广东', '清远', ''),
      ('广东', '东莞', ''),
      ('广东', '中山', ''),
      ('广东', '潮州', ''),
      ('广东', '揭阳', ''),
      ('广东', '云浮', ''),
      ('广西', '南宁', ''),
      ('广西', '柳州', ''),
      ('广西', '桂林', ''),
      ('广西', '梧州', ''),
      ('广西', '北海', ''),
      ('广西', '防城港', ''),
      ('广西', '钦州', ''),
      ('广西', '贵港', ''),
      ('广西', '玉林', ''),
      ('广西', '百色', ''),
      ('广西', '贺州', ''),
      ('广西', '河池', ''),
      ('广西', '来宾', ''),
      ('广西', '崇左', ''),
      ('贵州', '贵阳', ''),
      ('贵州', '六盘水', ''),
      ('贵州', '遵义', ''),
      ('贵州', '安顺', ''),
      ('贵州', '毕节', ''),
      ('贵州', '铜仁', ''),
      ('贵州', '黔西南', ''),
      ('贵州', '黔东南', ''),
      ('贵州', '黔南', ''),
      ('海南', '海口', ''),
      ('海南', '三亚', ''),
      ('海南', '三沙', ''),
      ('海南', '儋州', ''),
      ('河北', '石家庄', ''),
      ('河北', '唐山', ''),
      ('河北', '秦皇岛', ''),
      ('河北', '邯郸', ''),
      ('河北', '邢台', ''),
      ('河北', '保定', ''),
      ('河北', '张家口', ''),
      ('河北', '承德', ''),
      ('河北', '沧州', ''),
      ('河北', '廊坊', ''),
      ('河北', '衡水', ''),
      ('河南', '郑州', ''),
      ('河南', '开封', ''),
      ('河南', '洛阳', ''),
      ('河南', '平顶山', ''),
      ('河南', '安阳', ''),
      ('河南', '鹤壁', ''),
      ('河南', '新乡', ''),
      ('河南', '焦作', ''),
      ('河南', '濮阳', ''),
      ('河南', '许昌', ''),
      ('河南', '漯河', ''),
      ('河南', '三门峡', ''),
      ('河南', '南阳', ''),
      ('河南', '商丘', ''),
      ('河南', '信阳', ''),
      ('河南', '周口', ''),
      ('河南', '驻马店', ''),
      ('河南', '济源', ''),
      ('黑龙江', '哈尔滨', ''),
      ('黑龙江', '齐齐哈尔', ''),
      ('黑龙江', '鸡西', ''),
      ('黑龙江', '鹤岗', ''),
      ('黑龙江', '双鸭山', ''),
      ('黑龙江', '大庆', ''),
      ('黑龙江', '伊春', ''),
      ('黑龙江', '佳木斯', ''),
      ('黑龙江', '七台河', ''),
      ('黑龙江', '牡丹江', ''),
      ('黑龙江', '黑河', ''),
      ('黑龙江', '绥化', ''),
      ('黑龙江', '大兴安岭', ''),
      ('湖北', '武汉', ''),
      ('湖北', '黄石', ''),
      ('湖北', '十堰', ''),
      ('湖北', '宜昌', ''),
      ('湖北', '襄阳', ''),
      ('湖北', '鄂州', ''),
      ('湖北', '荆门', ''),
      ('湖北', '孝感', ''),
      ('湖北', '荆州', ''),
      ('湖北', '黄冈', ''),
      ('湖北', '咸宁', ''),
      ('湖北', '随州', ''),
      ('湖北', '恩施', ''),
      ('湖北', '仙桃', ''),
      ('湖北', '潜江', ''),
      ('湖北', '天门', ''),
      ('湖北', '神农架', ''),
      ('湖南', '长沙', ''),
      ('湖南', '株洲', ''),
      ('湖南', '湘潭', ''),
      ('湖南', '衡阳', ''),
      ('湖南', '邵阳', ''),
      ('湖南', '岳阳', ''),
      ('湖南', '常德', ''),
      ('湖南', '张家界', ''),
      ('湖南', '益阳', ''),
      ('湖南', '郴州', ''),
      ('湖南', '永州', ''),
      ('湖南', '怀化', ''),
      ('湖南', '娄底', ''),
      ('湖南', '湘西', ''),
      ('吉林', '长春', ''),
      ('吉林', '吉林', ''),
      ('吉林', '四平', ''),
      ('吉林', '辽源', ''),
      ('吉林', '通化', ''),
      ('吉林', '白山', ''),
      ('吉林', '松原', ''),
      ('吉林', '白城', ''),
      ('吉林', '延边', ''),
      ('江苏', '南京', ''),
      ('江苏', '无锡', ''),
      ('江苏', '徐州', ''),
      ('江苏', '常州', ''),
      ('江苏', '苏州', ''),
      ('江苏', '南通', ''),
      ('江苏', '连云港', ''),
      ('江苏', '淮安', ''),
      ('江苏', '盐城', ''),
      ('江苏', '扬州', ''),
      ('江苏', '镇江', ''),
      ('江苏', '泰州', ''),
      ('江苏', '宿迁', ''),
      ('江西', '南昌', ''),
      ('江西', '景德镇', ''),
      ('江西', '萍乡', ''),
      ('江西', '九江', ''),
      ('江西', '新余', ''),
      ('江西', '鹰潭', ''),
      ('江西', '赣州', ''),
      ('江西', '吉安', ''),
      ('江西', '宜春', ''),
      ('江西', '抚州', ''),
      ('江西', '上饶', ''),
      ('辽宁', '沈阳', ''),
      ('辽宁', '大连', ''),
      ('辽宁', '鞍山', ''),
      ('辽宁', '抚顺', ''),
      ('辽宁', '本溪', ''),
      ('辽宁', '丹东', ''),
      ('辽宁', '锦州', ''),
      ('辽宁', '营口', ''),
      ('辽宁', '阜新', ''),
      ('辽宁', '辽阳', ''),
      ('辽宁', '盘锦', ''),
      ('辽宁', '铁岭', ''),
      ('辽宁', '朝阳', ''),
      ('辽宁', '葫芦岛', ''),
      ('内蒙古', '呼和浩特', ''),
      ('内蒙古', '包头', ''),
      ('内蒙古', '乌海', ''),
      ('内蒙古', '赤峰', ''),
      ('内蒙古', '通辽', ''),
      ('内蒙古', '鄂尔多斯', ''),
      ('内蒙古', '呼伦贝尔', ''),
      ('内蒙古', '巴彦淖尔', ''),
      ('内蒙古', '乌兰察布', ''),
      ('内蒙古', '兴安盟', ''),
      ('内蒙古', '锡林郭勒盟', ''),
      ('内蒙古', '阿拉善盟', ''),
      ('宁夏', '银川', ''),
      ('宁夏', '石嘴山', ''),
      ('宁夏', '吴忠', ''),
      ('宁夏', '固原', ''),
      ('宁夏', '中卫', ''),
      ('青海', '西宁', ''),
      ('青海', '海东', ''),
      ('青海', '海北', ''),
      ('青海', '黄南', ''),
      ('青海', '海南', ''),
      ('青海', '果洛', ''),
      ('青海', '玉树', ''),
      ('青海', '海西', ''),
      ('山东', '济南', ''),
      ('山东', '青岛', ''),
      ('山东', '淄博', ''),
      ('山东', '枣庄', ''),
      ('山东', '东营', ''),
      ('山东', '烟台', ''),
      ('山东', '潍坊', ''),
      ('山东', '济宁', ''),
      ('山东', '泰安', ''),
      ('山东', '威海', ''),
      ('山东', '日照', ''),
      ('山东', '临沂', ''),
      ('山东', '德州', ''),
      ('山东', '聊城', ''),
      ('山东', '滨州', ''),
      ('山东', '菏泽', ''),
      ('山西', '太原', ''),
      ('山西', '大同', ''),
      ('山西', '阳泉', ''),
      ('山西', '长治', ''),
      ('山西', '晋城', ''),
      ('山西', '朔州', ''),
      ('山西', '晋中', ''),
      ('山西', '运城', ''),
      ('山西', '忻州', ''),
      ('山西', '临汾', ''),
      ('山西', '吕梁', ''),
      ('陕西', '西安', ''),
      ('陕西', '铜川', ''),
      ('陕西', '宝鸡', ''),
      ('陕西', '咸阳', ''),
      ('陕西', '渭南', ''),
      ('陕西', '延安', ''),
      ('陕西', '汉中', ''),
      ('陕西', '榆林', ''),
      ('陕西', '安康', ''),
      ('陕西', '商洛', ''),
      ('上海', '上海', ''),
      ('四川', '成都', ''),
      ('四川', '自贡', ''),
      ('四川', '攀枝花', ''),
      ('四川', '泸州', ''),
      ('四川', '德阳', ''),
      ('四川', '绵阳', ''),
      ('四川', '广元', ''),
      ('四川', '遂宁', ''),
      ('四川', '内江', ''),
      ('四川', '乐山', ''),
      ('四川', '南充', ''),
      ('四川', '眉山', ''),
      ('四川', '宜宾', ''),
      ('四川', '广安', ''),
      ('四川', '达州', ''),
      ('四川', '雅安', ''),
      ('四川', '巴中', ''),
      ('四川', '资阳', ''),
      ('四川', '阿坝', ''),
      ('四川', '甘孜', ''),
      ('四川', '凉山', ''),
      ('天津', '天津', ''),
      ('西藏', '拉萨', ''),
      ('西藏', '日喀则', ''),
      ('西藏', '昌都', ''),
      ('西藏', '林芝', ''),
      ('西藏', '山南', ''),
      ('西藏', '那曲', ''),
      ('西藏', '阿里', ''),
      ('新疆', '乌鲁木齐', ''),
      ('新疆', '克拉玛依', ''),
      ('新疆', '吐鲁番', ''),
      ('新疆', '哈密', ''),
      ('新疆', '昌吉', ''),
      ('新疆', '博尔塔拉', ''),
      ('新疆', '巴音郭楞', ''),
      ('新疆', '阿克苏', ''),
      ('新疆', '克孜勒苏', ''),
      ('新疆', '喀什', ''),
      ('新疆', '和田', ''),
      ('新疆', '伊犁', ''),
      ('新疆', '塔城', ''),
      ('新疆', '阿勒泰', ''),
      ('新疆', '石河子', ''),
      ('云南', '昆明', ''),
      ('云南', '曲靖', ''),
      ('云南', '玉溪', ''),
      ('云南', '保山', ''),
      ('云南', '昭通', ''),
      ('云南', '丽江', ''),
      ('云南', '普洱', ''),
      ('云南', '临沧', ''),
      ('云南', '楚雄', ''),
      ('云南', '红河', ''),
      ('云南', '文山', ''),
      ('云南', '西双版纳', ''),
      ('云南', '大理', ''),
      ('云南', '德宏', ''),
      ('云南', '怒江', ''),
      ('云南', '迪庆', ''),
      ('浙江', '杭州', ''),
      ('浙江', '宁波', ''),
      ('浙江', '温州', ''),
      ('浙江', '嘉兴', ''),
      ('浙江', '湖州', ''),
      ('浙江', '绍兴', ''),
      ('浙江', '金华', ''),
      ('浙江', '衢州', ''),
      ('浙江', '舟山', ''),
      ('浙江', '台州', ''),
      ('浙江', '丽水', ''),
      ('重庆', '重庆', '')
)
INSERT INTO tParamSet (name, value, memo)
  SELECT p.name, p.value, p.memo FROM p
  WHERE NOT EXISTS (SELECT 1 FROM tParamSet WHERE name = '安徽' AND memo = '');

