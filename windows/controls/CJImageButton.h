// CJImageButton: a button drawn from up to four pictures (pressed, hover,
// disabled, default) centred in it, with its title centred over them. A
// missing picture falls back to the default one, and without that to the
// skin. The frames belong to the frame list, not to the button.
#pragma once

#include "windows/controls/CJButton.h"

class CFrame;

class CJImageButton : public CJButton
{
public:
    enum CImageNumber : unsigned int
    {
        IMAGE_PRESS = 0,
        IMAGE_HOVER = 1,
        IMAGE_DISABLE = 2,
        IMAGE_DEFAULT = 3,
        NUM_IMAGES = 4,
    };

    CJImageButton(CRAzadav const* parent, char const* title, CJButton* group);
    CJImageButton(CRAzadav const* parent, CJString const* title, CJButton* group);
    ~CJImageButton() override;

    using CRAzadav::Draw;
    void Draw(COffsetClippedProxyFrame* frame) override;

    virtual void SelectImage(unsigned int image);
    // Grows the button to the largest present picture; it never shrinks.
    virtual void AdjustSize();
    virtual void DrawButtonFrame(COffsetClippedProxyFrame* frame, CFrame* picture, int x, int y);

    // Each stores the picture and adjusts the size.
    void SetDefaultImage(CFrame* frame);
    void SetHoverImage(CFrame* frame);
    void SetPressImage(CFrame* frame);
    void SetDisableImage(CFrame* frame);
    CFrame* GetImage(unsigned int image) const { return image < NUM_IMAGES ? m_pImages[image] : nullptr; }
    unsigned int GetCurrentImage() const { return m_CurrentImage; }
    void SetTitleOffset(int x, int y)
    {
        m_TitleOffsetX = x;
        m_TitleOffsetY = y;
    }

protected:
    void Construct();
    // The picture for the state, decided before every draw.
    void ChooseImage();
    void SetImage(unsigned int image, CFrame* frame);

    CFrame* m_pImages[NUM_IMAGES]; // by image number; not owned
    uint32_t m_CurrentImage;       // the image number drawn
    int32_t m_TitleOffsetX;        // added to the centred title's position
    int32_t m_TitleOffsetY;
};
