// A form with each kind of control the program's windows use.
object TestForm: TTestForm
  Left = 40
  Top = 30
  Width = 408
  Height = 227
  Caption = 'Korvane'#22312#32447' '#8220'x'#8221
  Color = clWhite
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  PixelsPerInch = 96
  OnCreate = FormCreate
  object Panel1: TPanel
    Left = 0
    Top = 0
    Width = 400
    Height = 52
    Align = alTop
    Color = clLime
    TabOrder = 1
    object Image1: TImage
      Left = 10
      Top = 2
      Width = 48
      Height = 48
      Stretch = True
      Hint = 'first'
      Picture.Data = {
        // record: class name "TBitmap" as a short string
        07 54 42 69 74 6D 61 70
        // BITMAPFILEHEADER: "BM", file size 70, reserved, pixels at 54
        42 4D 46 00 00 00 00 00 00 00 36 00 00 00
        // BITMAPINFOHEADER: 40 bytes, 2 x 2, 1 plane, 24 bits, BI_RGB, 16 bytes of pixels
        28 00 00 00 02 00 00 00 02 00 00 00 01 00 18 00
        00 00 00 00 10 00 00 00 00 00 00 00 00 00 00 00
        00 00 00 00 00 00 00 00
        // bottom row: blue, white, 2 bytes of padding
        FF 00 00 FF FF FF 00 00
        // top row: red, green, padding
        00 00 FF 00 FF 00 00 00}
      OnClick = Image1Click
      OnMouseMove = Image1MouseMove
    end
  end
  object Panel2: TPanel
    Left = 0
    Top = 170
    Width = 400
    Height = 30
    Align = alBottom
    Color = clYellow
  end
  object BitBtn1: TBitBtn
    Left = 300
    Top = 100
    Width = 75
    Height = 25
    Caption = 'BitBtn1'
    TabOrder = 0
    OnClick = BitBtn1Click
  end
  object Timer1: TTimer
    Enabled = False
    Interval = 20
    OnTimer = Timer1Timer
  end
end
