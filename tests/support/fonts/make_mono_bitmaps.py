# Makes a tiny TrueType font whose "I" is a full square outline, with embedded one-bit bitmaps
# at 16 and 48 pixels per em that cover only the left half of the square.
import io, sys
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

def square(size):
    pen = TTGlyphPen(None)
    pen.moveTo((0, 0)); pen.lineTo((0, size)); pen.lineTo((size, size)); pen.lineTo((size, 0)); pen.closePath()
    return pen.glyph()

fb = FontBuilder(1000, isTTF=True)
fb.setupGlyphOrder([".notdef", "space", "I"])
fb.setupCharacterMap({32: "space", 73: "I"})
empty = TTGlyphPen(None).glyph()
fb.setupGlyf({".notdef": empty, "space": empty, "I": square(800)})
fb.setupHorizontalMetrics({".notdef": (500, 0), "space": (500, 0), "I": (800, 0)})
fb.setupHorizontalHeader(ascent=800, descent=-200)
fb.setupOS2(usWinAscent=800, usWinDescent=200, sTypoAscender=800, sTypoDescender=-200)
fb.setupNameTable({"familyName": "Bitmap Test", "styleName": "Regular"})
fb.setupPost()

def strike(index, ppem):
    ascent = ppem * 8 // 10
    side = ppem * 8 // 10
    half = side // 2
    rowBytes = (side + 7) // 8
    row = (((1 << half) - 1) << (rowBytes * 8 - half)).to_bytes(rowBytes, "big").hex()
    data = row * side
    metrics = "".join(f'<{k} value="{v}"/>' for k, v in [("height", side), ("width", side), ("BearingX", 0),
                                                         ("BearingY", ascent), ("Advance", side)])
    ebdt = (f'<strikedata index="{index}"><ebdt_bitmap_format_1 name="I"><SmallGlyphMetrics>{metrics}'
            f'</SmallGlyphMetrics><rawimagedata>{data}</rawimagedata></ebdt_bitmap_format_1></strikedata>')
    line = lambda: "".join(f'<{k} value="{v}"/>' for k, v in [
        ("ascender", ascent), ("descender", -(ppem - ascent)), ("widthMax", side), ("caretSlopeNumerator", 1),
        ("caretSlopeDenominator", 0), ("caretOffset", 0), ("minOriginSB", 0), ("minAdvanceSB", 0),
        ("maxBeforeBL", ascent), ("minAfterBL", 0), ("pad1", 0), ("pad2", 0)])
    eblc = (f'<strike index="{index}"><bitmapSizeTable><sbitLineMetrics direction="hori">{line()}</sbitLineMetrics>'
            f'<sbitLineMetrics direction="vert">{line()}</sbitLineMetrics><colorRef value="0"/>'
            f'<startGlyphIndex value="2"/><endGlyphIndex value="2"/><ppemX value="{ppem}"/><ppemY value="{ppem}"/>'
            f'<bitDepth value="1"/><flags value="1"/></bitmapSizeTable>'
            f'<eblc_index_sub_table_1 imageFormat="1" firstGlyphIndex="2" lastGlyphIndex="2"><glyphLoc name="I"/>'
            f'</eblc_index_sub_table_1></strike>')
    return ebdt, eblc

parts = [strike(0, 16), strike(1, 48)]
xml = ('<?xml version="1.0" encoding="UTF-8"?><ttFont sfntVersion="\\x00\\x01\\x00\\x00" ttLibVersion="4.38">'
       '<EBDT><header version="2.0"/>' + "".join(p[0] for p in parts) + '</EBDT>'
       '<EBLC><header version="2.0"/>' + "".join(p[1] for p in parts) + '</EBLC></ttFont>')
font = fb.font
font.importXML(io.StringIO(xml))
font.save(sys.argv[1])
