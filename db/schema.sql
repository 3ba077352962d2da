-- The suite's database pravik.db: every table the programs read or write,
-- and the rows a new database starts with.
-- Types: INTEGER for counts, codes and yes/no marks (0 = no, 1 = yes),
-- REAL for prices and coefficients, TEXT for texts and memos, DATETIME
-- for dates and times (stored as text 'yyyy-MM-dd hh:mm:ss', a date alone
-- as 'yyyy-MM-dd', a time alone as 'hh:mm:ss').
-- Every statement may run again on an existing database without harm.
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

-- the contact group tree. The root 8 ("联系人", all contacts) has no row,
-- groups right below it have ParentGroupID 8, groups below the SMS branch
-- of the navigation tree 25
CREATE TABLE IF NOT EXISTS TableContactsGroup (
  GroupID INTEGER PRIMARY KEY AUTOINCREMENT,
  GroupName TEXT,
  ParentGroupID INTEGER
);
CREATE INDEX IF NOT EXISTS ix_TableContactsGroup_ParentGroupID ON TableContactsGroup (ParentGroupID);

-- group membership, one row per contact and group
CREATE TABLE IF NOT EXISTS GrpConRelation (
  GroupID INTEGER,
  ContactID INTEGER
);
CREATE INDEX IF NOT EXISTS ix_GrpConRelation_GroupID ON GrpConRelation (GroupID);
CREATE INDEX IF NOT EXISTS ix_GrpConRelation_ContactID ON GrpConRelation (ContactID);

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

-- one row per occurrence date of a task. bMess is 1 once it is done.
CREATE TABLE IF NOT EXISTS tTaskChild (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  SchedulerID INTEGER,
  dSendDate DATETIME,
  bDestop INTEGER DEFAULT 0,
  bSMS INTEGER DEFAULT 0,
  bMess INTEGER DEFAULT 0
);
CREATE INDEX IF NOT EXISTS ix_tTaskChild_SchedulerID ON tTaskChild (SchedulerID);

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
