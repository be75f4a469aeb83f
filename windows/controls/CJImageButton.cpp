/*
 * Holds one picture for each button state and settles which to show just before each draw, from
 * the enabled, hover, pressed and value state. The setters go through SetImage, which also regrows
 * the button, so its size follows the pictures as they arrive. Draw takes the chosen picture, then
 * the default one, and leaves the whole drawing to the base button when neither is present.
 */
#include "windows/controls/CJImageButton.h"

#include "graphics/fonts/CFont.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/CProxyFrame.h"
#include "graphics/render/CBlitNormal.h"

#include <algorithm>

CJImageButton::CJImageButton(CRAzadav const* parent, char const* title, CJButton* group)
    : CJButton(parent, title, group)
{
    Construct();
}

CJImageButton::CJImageButton(CRAzadav const* parent, CJString const* title, CJButton* group)
    : CJButton(parent, title, group)
{
    Construct();
}

CJImageButton::~CJImageButton() {}

void CJImageButton::Construct()
{
    std::fill(m_pImages, m_pImages + NUM_IMAGES, nullptr);
    // AdjustSize only grows, so any size left by the base constructor would stay a lower bound for
    // the pictures.
    SetSize(0, 0);
    m_CurrentImage = IMAGE_DEFAULT;
    m_TitleOffsetX = 0;
    m_TitleOffsetY = 0;
}

// ---------------------------------------------------------------------------
// Pictures
// ---------------------------------------------------------------------------

void CJImageButton::SetImage(unsigned int image, CFrame* frame)
{
    // The index is not checked here: it must be below NUM_IMAGES, as the constants passed by the
    // four setters are.
    m_pImages[image] = frame;
    AdjustSize();
}

void CJImageButton::SetDefaultImage(CFrame* frame)
{
    SetImage(IMAGE_DEFAULT, frame);
}
void CJImageButton::SetHoverImage(CFrame* frame)
{
    SetImage(IMAGE_HOVER, frame);
}
void CJImageButton::SetPressImage(CFrame* frame)
{
    SetImage(IMAGE_PRESS, frame);
}
void CJImageButton::SetDisableImage(CFrame* frame)
{
    SetImage(IMAGE_DISABLE, frame);
}

// Width and height grow separately: pictures of 40x20 and 32x24 on a 0x0 button give 40x24.
void CJImageButton::AdjustSize()
{
    int width = GetWidth();
    int height = GetHeight();
    for (CFrame* frame : m_pImages)
    {
        if (!frame)
            continue;
        width = std::max(width, static_cast<int>(frame->GetWidth()));
        height = std::max(height, static_cast<int>(frame->GetHeight()));
    }
    m_CurrentImage = IMAGE_DEFAULT;
    SetSize(width, height);
}

void CJImageButton::SelectImage(unsigned int image)
{
    if (image < NUM_IMAGES)
        m_CurrentImage = image;
}

void CJImageButton::ChooseImage()
{
    unsigned int image;
    if (!IsEnabledRecursive())
    {
        image = IMAGE_DISABLE;
        // Dropped while disabled, so that a pending press does not show once the button is enabled
        // again.
        m_bShowPressedOnce = false;
    }
    else if (m_bShowPressedOnce)
    {
        // Cleared as it is used: the pressed picture shows for one draw, then the normal rules
        // apply again.
        m_bShowPressedOnce = false;
        image = IMAGE_PRESS;
    }
    else
    {
        image = m_bHover ? IMAGE_HOVER : IMAGE_DEFAULT;
        // A held press shows only while the pointer is over the button; a non-zero value shows as
        // pressed wherever the pointer is.
        if ((m_bHover && m_bPressed) || m_Value)
            image = IMAGE_PRESS;
    }
    if (image != m_CurrentImage)
        SelectImage(image);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void CJImageButton::Draw(COffsetClippedProxyFrame* frame)
{
    ChooseImage();
    CFrame* picture = m_CurrentImage < NUM_IMAGES ? m_pImages[m_CurrentImage] : nullptr;
    if (!picture)
        picture = m_pImages[IMAGE_DEFAULT];
    if (!picture)
    {
        CJButton::Draw(frame);
        return;
    }
    int const width = GetWidth();
    int const height = GetHeight();
    DrawButtonFrame(frame, picture, (width - static_cast<int>(picture->GetWidth())) / 2,
                    (height - static_cast<int>(picture->GetHeight())) / 2);
    if (m_pFont && !m_Title.IsEmpty())
    {
        // x is the middle of the text and y its top: height 30 with 12-pixel text gives y = 15 - 6
        // = 9 before the offset.
        int const x = width / 2 + m_TitleOffsetX;
        int const y = height / 2 - m_pFont->GetHeight(m_Title) / 2 + m_TitleOffsetY;
        m_pFont->Print(frame, x, y, m_Title, ::JUSTIFY_CENTER);
    }
    CRAzadav::Draw(frame);
}

void CJImageButton::DrawButtonFrame(COffsetClippedProxyFrame* frame, CFrame* picture, int x, int y)
{
    if (picture)
        frame->Blit(picture, x, y, &BlitNormal);
}
