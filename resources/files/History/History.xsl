<?xml version="1.0" encoding="utf-8"?>
<!-- Renders a messenger history file (History/<own id>/<peer id>.xml) in a browser:
     each message's sender line in grey, its text in the style it was sent with. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="utf-8"/>
  <xsl:template match="/Log">
    <html>
      <head>
        <title>历史记录</title>
        <style>body { font-family: 宋体, sans-serif; font-size: 9pt; margin: 2px; word-break: break-all; }
               .from { color: #545454; padding-top: 2px; }
               .text { margin-left: 9px; white-space: pre-wrap; }</style>
      </head>
      <body>
        <xsl:for-each select="Message">
          <div class="from"><xsl:value-of select="From/User/@FriendlyName"/><xsl:text> </xsl:text><xsl:value-of select="@Date"/><xsl:text> </xsl:text><xsl:value-of select="@Time"/> ：</div>
          <div class="text" style="{Text/@Style}"><xsl:value-of select="Text"/></div>
        </xsl:for-each>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
