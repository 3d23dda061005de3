// The GIF preview window. Its layout does not make it visible.
object Form1: TForm1
  Left = 690
  Top = 143
  Width = 544
  Height = 375
  VertScrollBar.Position = 29
  Caption = 'Form1'
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  PixelsPerInch = 96
  TextHeight = 13
  object Image1: TImage
    Left = 8
    Top = -21
    Width = 361
    Height = 105
  end
  object Image2: TImage
    Left = 24
    Top = 211
    Width = 105
    Height = 105
  end
  object BitBtn1: TBitBtn
    Left = 368
    Top = 323
    Width = 75
    Height = 25
    Caption = 'BitBtn1'
    TabOrder = 0
    OnClick = BitBtn1Click
  end
  object Timer1: TTimer
    Enabled = False
    OnTimer = Timer1Timer
  end
  object OpenPictureDialog1: TOpenPictureDialog
    Filter = 'Gif (*.gif)|*.gif'
  end
end
