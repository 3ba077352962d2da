/*
 * Builds the face table once, on first use, into a list whose index is the face number minus one,
 * and answers lookups on it: by number, by the code found at a position in a text, and the file
 * paths of a face's picture and of the grid. FaceCodeAt walks the list in number order, so where
 * two codes match at one place the lower number wins.
 */
#include "messenger/engine/chatfaces.h"

#include "appfiles.h"

const QList<ChatFace> &ChatFaces()
{
    static const QList<ChatFace> faces = [] {
        // Row i becomes face i + 1; the array is sized by Faces::Count, so more rows than that do
        // not compile.
        static const char *const table[Faces::Count][2] = {
            {":)", "笑脸"}, {":d", "咧嘴笑脸"}, {";)", "眨眼笑脸"}, {":o", "惊讶的笑脸"},
            {":p", "吐舌笑脸"}, {"(h)", "热烈的笑脸"}, {":@", "生气的脸"}, {":s", "困惑的笑脸"},
            {":$", "尴尬的笑脸"}, {":(", "悲伤的脸"}, {":'(", "哭泣的脸"}, {":|", "失望的脸"},
            {"(a)", "天使"}, {"Bo|", "咬牙切齿"}, {"B-|", "书呆子"}, {"+o(", "生病的脸"},
            {":b", "聚会笑脸"}, {"|-)", "困了"}, {"*-)", "正在思考"}, {":-#", "保守秘密"},
            {":-*", "悄悄话"}, {"^o)", "讽刺的脸"}, {"B-)", "转动眼睛"}, {"(6)", "恶魔"},
            {":^)", "不知道"}, {"(v)", "电视机"}, {"(@)", "猫脸"}, {"(&)", "狗脸"},
            {"(sn)", "蜗牛"}, {"(bah)", "黑羊"}, {"(S)", "沉睡的弯月"}, {"(*)", "星星"},
            {"(#)", "太阳"}, {"(r)", "彩虹"}, {"([)", "左侧拥抱"}, {"(])", "右侧拥抱"},
            {"(k)", "红唇"}, {"(f)", "红玫瑰"}, {"(w)", "凋谢的玫瑰"}, {"(o)", "时钟"},
            {"(g)", "礼品盒"}, {"(^)", "生日蛋糕"}, {"(p)", "照相机"}, {"(i)", "灯泡"},
            {"(c)", "咖啡"}, {"(t)", "电话听筒"}, {"(mp)", "移动电话"}, {"(au)", "汽车"},
            {"(ap)", "飞机"}, {"(co)", "计算机"}, {"(mo)", "金钱"}, {"(~)", "电影胶片"},
            {"(8)", "音符"}, {"(pi)", "比萨"}, {"(so)", "足球"}, {"(e)", "电子邮件"},
            {"(z)", "男孩"}, {"(x)", "女孩"}, {"(ip)", "有棕榈树的小岛"}, {"(um)", "雨伞"},
            {":[", "吸血蝙蝠"}, {"(n)", "太差了"}, {"(y)", "太棒了"}, {"(ba)", "篮球"},
            {"(st)", "乌云"}, {"(li)", "闪电"}, {"(L)", "红心"}, {"(u)", "破碎的心"},
            {"($)", "美元"}, {"(he)", "向日葵"},
        };
        QList<ChatFace> list;
        for (int i = 0; i < Faces::Count; ++i)
            list.append(ChatFace{i + 1, QString::fromLatin1(table[i][0]), QString::fromUtf8(table[i][1])});
        return list;
    }();
    return faces;
}

const ChatFace *FaceByNumber(int n)
{
    // A number outside 1..70 gives null instead of an index past the end of the list.
    if (n < 1 || n > Faces::Count)
        return nullptr;
    return &ChatFaces().at(n - 1);
}

int FaceCodeAt(QStringView text, qsizetype pos)
{
    if (pos < 0 || pos >= text.size())
        return 0;
    // Every code starts with one of these; most characters of a text start none.
    static const QString starts = QStringLiteral(":;(B+|*^");
    // This is a quick rejection before the scan. For "hi :)" at position 3 the ':' passes, ":)"
    // matches face 1 and 1 is returned; at position 0 the 'h' returns 0 at once.
    if (!starts.contains(text.at(pos)))
        return 0;
    const QStringView rest = text.mid(pos);
    for (const ChatFace &f : ChatFaces()) {
        if (rest.startsWith(f.code))
            return f.number;
    }
    return 0;
}

QString FacePictureFile(int n)
{
    return AppFile(QStringLiteral("Face/%1.gif").arg(n));
}

QString FacesGridFile()
{
    return AppFile(QStringLiteral("Pic/Faces.bmp"));
}
